/*
 * Turns a rights result into a terminal panel and one figure that can be stored with the verdict.
 * post_verdict_analysis chooses between two forms by whether the result carries a distance, and
 * hands display_perspectival_heat_map the matching data. That function prints the frame and lets
 * one form printer write the body and compute the figure. The caller then passes the figure to
 * _stamp_manifoldpoint, since displaying writes nothing to the graph.
 */
#include "vantage_engine/perspective.h"

#include <numeric>

#include "support/ansi.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"
#include "vantage_engine/layout.h"

namespace orrivane {
namespace {

using ansi::styled;

constexpr int BAR_WIDTH = 10;

// MATCH, unlike MERGE, creates no point for an unknown id. The contributor set here is the
// property by which the party directory finds contributors in the organisation's graph. The
// breakdown is reset to an empty object, so scores per stakeholder are not kept on the point.
constexpr auto STAMP = R"(
    MATCH (p:ManifoldPoint {id: $id})
    SET p.contributor = $contributor, p.perspectival_ie = $perspectival_ie, p.perspectival_breakdown = '{}')";

struct VerdictLabel {
  std::string_view words;
  std::string_view colour;
};

const OrderedMap<VerdictLabel> RIGHT_LABELS{
    {"HARD_VETO", {"Contrary to Right", ansi::RED}},
    {"SOFT_FAIL", {"Contrary to Equity", ansi::YELLOW}},
    {"APPROVED", {"In Accord with Right", ansi::GREEN}},
    {"PERMITTED", {"In Accord with Right", ansi::GREEN}},
    {"RIGHTS_CONFLICT", {"Rights Conflict", ansi::RED}},
    {"STRUCTURAL_EXCLUSION", {"Structural Exclusion", ansi::RED}},
    {"DISPROPORTIONATE", {"Disproportionate Burden", ansi::RED}},
    {"ASYMMETRIC", {"Asymmetric Burden", ansi::YELLOW}},
    {"COEXISTS", {"Coexists", ansi::GREEN}},
};

// The empty case avoids dividing zero by zero, and print_collision_form relies on it when there
// are no conflicts. The initial 0.0 keeps the sum a double; an integer 0 would truncate at each
// addition.
double mean(const std::vector<double>& values) {
  return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

std::vector<double> scores_of(const OrderedMap<double>& breakdown) {
  return lists::map(breakdown, &OrderedMap<double>::Entry::second);
}

// More is better here and the bounds are inclusive: 0.7 is green and 0.4 is yellow.
std::string_view freedom_colour(double fraction) {
  if (fraction >= 0.7) return ansi::GREEN;
  return fraction >= 0.4 ? ansi::YELLOW : ansi::RED;
}

// More is worse here and the bounds are exclusive: 0.6 is still yellow and 0.3 still has no colour
// of its own.
std::string_view collision_colour(double score) {
  if (score > 0.6) return ansi::RED;
  return score > 0.3 ? ansi::YELLOW : ansi::RESET;
}

void print_bar(std::string_view name, std::string_view colour, double share, std::string_view reading) {
  console::line("    {}  {}  {}", text::pad_right(text::replace(name, "_", " "), 22),
                styled(colour, share_bar(share, BAR_WIDTH)), reading);
}

double print_distance_form(double ks_delta, const OrderedMap<double>& ks_fractions) {
  console::line("  KS distance (δ): {}{:.4f}{}", ansi::BOLD, ks_delta, ansi::RESET);
  if (!ks_fractions.empty()) console::line("\n  Freedom retained per agent:");
  // Ascending order puts the agent who keeps the least freedom first.
  for (const auto& [agent, fraction] : ks_fractions.sorted_by_value(std::less{})) {
    // Clamping keeps the bar and the percentage within range: 1.2 reads as 100.0% and -0.1 as
    // 0.0%.
    const double kept = std::max(0.0, std::min(1.0, fraction));
    print_bar(agent, freedom_colour(kept), kept, fmt::format("{:.1f}%", kept * 100));
  }
  return number::round(ks_delta, 4);
}

void print_heat_map(const OrderedMap<double>& breakdown) {
  // The breakdown must not be empty, because the maximum of an empty range is undefined;
  // print_collision_form checks this first.
  const double highest = std::ranges::max(scores_of(breakdown));
  console::line("\n  Stakeholder collision heat map:");
  for (const auto& [stakeholder, score] : breakdown) {
    // The bar is relative to the highest score but the colour follows the score itself, so a
    // highest score of 0.2 leads the map without a warning colour. The exact comparison works
    // because the highest is a copy of one of these scores, and ties are all marked.
    print_bar(stakeholder, collision_colour(score), share_of(score, highest),
              fmt::format("{:.4f}{}", score, score == highest ? "  ← highest tension" : ""));
  }
}

double print_collision_form(double global_ie, const OrderedMap<double>& breakdown) {
  const double juridical_ie = mean(scores_of(breakdown));
  // With a global_ie of 0.5 and scores of 0.4 and 0.2, the mean is 0.3 and the figure is 0.3 +
  // 0.12 = 0.42. With no scores the second term is zero, which leaves 0.3.
  const double perspectival_ie = number::round(0.6 * global_ie + 0.4 * juridical_ie, 4);
  console::line("  Virtue IE:       {:.4f}  (internal consistency)", global_ie);
  console::line("  Juridical IE:    {:.4f}  (stakeholder collision)", juridical_ie);
  console::line("  Perspectival IE: {}{:.4f}{}", ansi::BOLD, perspectival_ie, ansi::RESET);
  if (breakdown.empty()) {
    console::line("\n  No stakeholder conflicts detected.");
  } else {
    print_heat_map(breakdown);
  }
  return perspectival_ie;
}

}  // namespace

OrderedMap<double> get_perspectival_breakdown(const Json& rights_result) {
  OrderedMap<std::vector<double>> by_contributor;
  for (const Json& conflict : json::list(rights_result, "conflicts")) {
    // A score that is missing or not a number counts as zero and still enters the average, pulling
    // it towards zero.
    const double score = json::as_number(json::at(conflict, "score")).value_or(0.0);
    by_contributor[json::text(conflict, "contributor", "Unknown")].push_back(score);
  }
  OrderedMap<double> breakdown;
  for (const auto& [stakeholder, scores] : by_contributor) {
    // Negating makes a harmful average positive: scores of -0.6 and 0.2 average -0.2 and give a
    // collision of 0.2. The threshold below drops favourable and neutral averages as well as
    // negligible ones such as -0.0005.
    const double collision = -mean(scores);
    if (collision > 0.001) breakdown[stakeholder] = number::round(collision, 4);
  }
  return breakdown.sorted_by_value(std::greater{});
}

double display_perspectival_heat_map(std::string_view contributor, double global_ie,
                                     const OrderedMap<double>& breakdown, std::string_view verdict,
                                     std::optional<double> ks_delta, const OrderedMap<double>& ks_fractions) {
  const ReportFrame frame("─", 54);
  // A verdict outside the table is shown as its own code, in green. The label only views that
  // text, so it must not outlive the argument.
  const VerdictLabel label = RIGHT_LABELS.value_or(verdict, {verdict, ansi::GREEN});
  console::write(frame.heading("PERSPECTIVAL ANALYSIS — DOCTRINE OF RIGHT"));
  console::line("  Proposer:  {}", styled(ansi::BOLD, contributor));
  console::line("  Verdict:   {}", styled(label.colour, label.words));
  // The test is for presence, not value, so a distance of 0.0 still selects the distance form.
  const double figure =
      ks_delta ? print_distance_form(*ks_delta, ks_fractions) : print_collision_form(global_ie, breakdown);
  console::write(frame.closing());
  return figure;
}

double post_verdict_analysis(std::string_view contributor, std::string_view verdict, double global_ie,
                             const Json& rights_result) {
  const Json& ks_delta = json::at(rights_result, "ks_delta");
  if (ks_delta.is_null()) {
    return display_perspectival_heat_map(contributor, global_ie, get_perspectival_breakdown(rights_result), verdict);
  }
  OrderedMap<double> ks_fractions;
  for (const auto& [agent, fraction] : json::object(rights_result, "ks_fractions").items()) {
    ks_fractions[agent] = fraction.get<double>();
  }
  // The breakdown is left empty because the distance form reads neither it nor global_ie.
  return display_perspectival_heat_map(contributor, global_ie, {}, verdict, ks_delta.get<double>(), ks_fractions);
}

void _stamp_manifoldpoint(KuzuDriver& driver, std::string_view record_id, std::string_view contributor,
                          double perspectival_ie) {
  guarded("[PERSPECTIVE]: Could not stamp ManifoldPoint: ", [&] {
    driver.conn().execute(STAMP,
                          {{"id", record_id}, {"contributor", contributor}, {"perspectival_ie", perspectival_ie}});
  });
}

}  // namespace orrivane
