/*
 * Prints a TensionReport as a totals header followed by three sections: member pairs, suppressed
 * ends and single paths. The sections rely on the order that get_tension_report gives, highest
 * first, both to cut their lists and to scale their bars. A section without entries writes
 * nothing, not even its subheading.
 */
#include "vantage_engine/tension_display.h"

#include "engine/core/ends.h"
#include "support/ansi.h"
#include "support/lists.h"
#include "support/text.h"
#include "vantage_engine/layout.h"

namespace orrivane {
namespace {

constexpr int BAR_WIDTH = 12;

// The limits are exclusive: a total of exactly 2.0 is yellow and one of exactly 0.5 is green.
std::string_view total_colour(double total) {
  if (total > 2.0) return ansi::RED;
  return total > 0.5 ? ansi::YELLOW : ansi::GREEN;
}

// The limits are lower than those for the total, since a row holds just a part of it. RESET leaves
// a bar of 0.3 or less uncoloured.
std::string_view bar_colour(double value) {
  if (value > 1.0) return ansi::RED;
  return value > 0.3 ? ansi::YELLOW : ansi::RESET;
}

std::string subheading(std::string_view title) { return fmt::format("\n  {}\n", ansi::styled(ansi::BOLD, title)); }

// The bar's length is relative to the largest value in its section, but its colour depends on the
// value itself. A leading row of 0.2 thus has the full share and still no colour.
std::string chart_row(std::string_view label, double value, double largest) {
  return fmt::format("    {}  {}  {:.4f}\n", label,
                     ansi::styled(bar_colour(value), share_bar(share_of(value, largest), BAR_WIDTH)), value);
}

void write_pairs(std::ostream& out, const std::vector<ContributorPair>& pairs) {
  if (pairs.empty()) return;
  out << subheading("Stakeholder collision pairs:");
  for (const auto& [first, second, tension] : pairs) {
    // The first pair has the highest tension, so it sets the scale. Pairs in another order would
    // give shares above 1.
    out << chart_row(text::pad_right(first + " ↔ " + second, 42), tension, pairs.front().tension);
  }
}

void write_stress(std::ostream& out, const OrderedMap<double>& stress) {
  if (stress.empty()) return;
  out << subheading("Pillar stress (suppressed ends):");
  // The first element is the largest of the whole map, so cutting the list to eight doesn't change
  // the scale.
  for (const auto& [id, value] : lists::first(stress, 8)) {
    const std::string mark = id.starts_with("BOUGH_") ? "▲ " : "▽ ";
    out << chart_row(mark + text::pad_right(display_label(id), 28), value, stress.begin()->second);
  }
}

void write_paths(std::ostream& out, const std::vector<TensionHotNode>& paths) {
  if (paths.empty()) return;
  // The title counts the paths passed in, so a report with three of them says "top 3".
  out << subheading(fmt::format("Highest-tension conflict pairs (top {}):", paths.size()));
  for (int rank = 1; const TensionHotNode& path : paths) {
    out << fmt::format("    [{}] {} ({})\n", rank++, text::first(path.source_node, 32), path.source_contrib)
        << fmt::format("        ↳ suppresses {} ({})\n", text::first(path.target_node, 32), path.target_contrib)
        << fmt::format("           via {}  score={:.4f}\n", display_label(path.basal_end), path.score);
  }
}

}  // namespace

void display_tension_report(std::ostream& out, const TensionReport& report) {
  const ReportFrame frame("═", 60);
  out << frame.heading("ON-DEMAND TENSION REPORT") << fmt::format("  HINDERS edges active: {}\n", report.hinders_count)
      << fmt::format("  Total graph tension:  {}{}{:.4f}{}\n", total_colour(report.total_tension), ansi::BOLD,
                     report.total_tension, ansi::RESET);
  // Each path adds to both lists, so both are empty when the query gave no rows, a failed read
  // included.
  if (report.contributor_pairs.empty() && report.pillar_stress.empty()) {
    out << "\n  " << ansi::styled(ansi::GREEN, "No cross-stakeholder tensions detected.")
        << "\n  (No HINDERS edges found — graph may be unseeded or single-contributor)\n"
        << frame.closing();
    return;
  }
  write_pairs(out, report.contributor_pairs);
  write_stress(out, report.pillar_stress);
  write_paths(out, lists::first(report.hot_nodes, 5));
  out << '\n' << frame.closing();
}

}  // namespace orrivane
