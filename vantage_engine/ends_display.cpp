/*
 * Renders an ends report as coloured terminal text. display_ends_report walks the pillars once,
 * has end_block turn each into text and collects the results in two strings, which section puts
 * under their headings. The helpers only build strings, so the stream is written to in
 * display_ends_report alone.
 */
#include "vantage_engine/ends_display.h"

#include "engine/core/ends.h"
#include "support/ansi.h"
#include "support/lists.h"
#include "support/text.h"
#include "vantage_engine/layout.h"

namespace orrivane {
namespace {

using ansi::styled;

// The cut keeps the strongest items only because get_ends_report has already sorted them by
// falling weight; nothing is sorted here.
constexpr std::size_t ITEMS_SHOWN = 5;

std::string item_line(const EndsReportItem& item, bool org_mode) {
  const std::string owner = org_mode && !item.contributor.empty() ? fmt::format("[{}] ", item.contributor) : "";
  const std::string gist =
      item.description.empty() ? "" : "  " + styled(ansi::DIM, text::shorten(item.description, 55, "…"));
  return fmt::format("      {}{}{}  w={:.2f}{}\n", owner, text::first(item.name, 38), item.is_concern ? " ◆" : "",
                     item.edge_weight, gist);
}

std::string end_block(std::string_view id, const std::vector<EndsReportItem>& items, bool org_mode) {
  std::string block = fmt::format("\n    {}  ({} node{})\n", styled(ansi::CYAN, display_label(id)), items.size(),
                                  items.size() == 1 ? "" : "s");
  for (const EndsReportItem& item : lists::first(items, ITEMS_SHOWN)) block += item_line(item, org_mode);
  // With seven items, five lines are printed and then "...and 2 more"; with exactly five there is
  // no such line.
  if (items.size() > ITEMS_SHOWN) {
    block += fmt::format("      {}...and {} more{}\n", ansi::DIM, items.size() - ITEMS_SHOWN, ansi::RESET);
  }
  return block;
}

// No blocks gives no text, so a heading never stands over an empty section.
std::string section(std::string_view label, const std::string& blocks) {
  return blocks.empty() ? "" : fmt::format("\n  {}\n{}", styled(ansi::BOLD, label), blocks);
}

}  // namespace

void display_ends_report(std::ostream& out, const EndsReport& report, bool org_mode) {
  const ReportFrame frame("═", 60);
  out << frame.heading("GRAPH ENDS REPORT") << fmt::format("  Project nodes in graph: {}\n", report.total_nodes);
  if (report.pillars.empty()) {
    out << "\n  No project nodes found.\n  (Run a Socratic dialogue or seed a scenario to populate the graph.)\n"
        << frame.closing();
    return;
  }
  std::string boughs;
  std::string roots;
  // An id without the BOUGH_ prefix counts as a foundation. Appending in map order keeps ids
  // ascending within both sections.
  for (const auto& [id, items] : report.pillars) {
    (id.starts_with("BOUGH_") ? boughs : roots) += end_block(id, items, org_mode);
  }
  out << section("▲ PILLARS", boughs) << section("▽ FOUNDATIONS", roots) << '\n' << frame.closing();
}

}  // namespace orrivane
