/*
 * Turns what the graph holds about a party into plain text and has the model write it up, first as
 * a brief for one party, then as a report on two. _build_raw_brief passes one vector of lines
 * through three section helpers in turn, and generate_party_brief puts the joined text into its
 * prompt. generate_intake_report takes both briefs as arguments and adds the graph's tensions and
 * the case summary. Section headings begin with a newline, which leaves a blank line before them
 * once the lines are joined.
 */
#include "vantage_engine/intake.h"

#include <algorithm>
#include <vector>

#include "engine/core/ends.h"
#include "support/lists.h"
#include "support/text.h"
#include "vantage_engine/ends_report.h"
#include "vantage_engine/prompts.h"
#include "vantage_engine/tension_report.h"

namespace orrivane {
namespace {

constexpr std::size_t DOMAINS_LISTED = 10;
constexpr std::size_t PROJECTS_PER_DOMAIN = 4;
constexpr std::size_t MAXIM_SHOWN = 80;
constexpr std::size_t TENSIONS_OF_A_PARTY = 5;
constexpr std::size_t TENSIONS_OF_THE_GRAPH = 6;
constexpr std::size_t CODE_POINTS_PER_TOKEN = 4;

// Newest first, at most five. Points without a maxim are filtered out before the limit, so they
// use up none of the five places.
constexpr auto OWN_POSITIONS = R"(MATCH (m:ManifoldPoint)
WHERE m.contributor = $tag AND m.maxim IS NOT NULL
RETURN m.maxim AS maxim, m.verdict AS verdict
ORDER BY m.timestamp_ms DESC LIMIT 5)";
constexpr auto ALL_POSITIONS = R"(MATCH (m:ManifoldPoint)
WHERE m.maxim IS NOT NULL
RETURN m.maxim AS maxim, m.verdict AS verdict
ORDER BY m.timestamp_ms DESC LIMIT 5)";

/// A stored verdict as a party would say it.
std::string verdict_word(std::string_view verdict) {
  // Two stored verdicts share one word. A verdict not listed here passes through unchanged, and an
  // empty one reads "unknown".
  if (verdict == "APPROVED" || verdict == "PERMITTED") return "accepted";
  if (verdict == "SOFT_FAIL") return "contested";
  if (verdict == "HARD_VETO") return "rejected";
  return text::or_else(verdict, "unknown");
}

// Without the filter an empty contributor is passed, which get_ends_report takes as everyone's. A
// failed read comes back as an empty report, so it also reads as no commitments.
void add_commitments(std::vector<std::string>& lines, KuzuDriver& driver, std::string_view tag, bool filter_by_tag) {
  const EndsReport ends = get_ends_report(driver, filter_by_tag ? tag : "");
  if (ends.pillars.empty()) {
    lines.emplace_back("\nNo active commitments recorded.");
    return;
  }
  // The total counts distinct names, so a project that serves three domains adds one here but can
  // be listed under all three. It also covers what the limits below leave out.
  lines.push_back(
      fmt::format("\nTotal declared commitments: {} across {} domains.", ends.total_nodes, ends.pillars.size()));
  lines.emplace_back("\nActive commitments by domain:");
  std::size_t listed = 0;
  for (const auto& [id, projects] : ends.pillars) {
    if (listed++ == DOMAINS_LISTED) break;
    // Projects arrive strongest first, so these are the four of greatest weight in the domain.
    const auto names = lists::map(lists::first(projects, PROJECTS_PER_DOMAIN), &EndsReportItem::name);
    lines.push_back(fmt::format("  {}: {}", pillar_name(id), text::join(names, ", ")));
  }
}

/// Whatever fails on the way ends the section where it stands: the positions are background, not the brief's point.
void add_positions(std::vector<std::string>& lines, KuzuDriver& driver, std::string_view tag,
                   bool filter_by_tag) noexcept {
  try {
    const KuzuResult rows =
        filter_by_tag ? driver.session().run(OWN_POSITIONS, {{"tag", tag}}) : driver.session().run(ALL_POSITIONS);
    // Leaving before the heading is added keeps a party without positions from getting a bare
    // title.
    if (rows.empty()) return;
    lines.emplace_back("\nRecent positions tested:");
    for (const Row& row : rows) {
      lines.push_back(
          fmt::format("  — “{}” ({})", text::first(row.text("maxim"), MAXIM_SHOWN), verdict_word(row.text("verdict"))));
    }
  } catch (...) {
  }
}

// The tag is applied here whatever filter_by_tag says, unlike in the other two sections. Filtering
// comes before the cut, so a party gets up to five of its own paths even when they stand far down
// the report.
void add_tensions(std::vector<std::string>& lines, KuzuDriver& driver, std::string_view tag) {
  const auto relevant = lists::first(lists::filter(get_tension_report(driver).hot_nodes,
                                                   [&](const TensionHotNode& path) {
                                                     return path.source_contrib == tag || path.target_contrib == tag;
                                                   }),
                                     TENSIONS_OF_A_PARTY);
  if (relevant.empty()) return;
  lines.emplace_back("\nActive structural tensions:");
  for (const TensionHotNode& path : relevant) {
    const std::string domain = pillar_name(path.basal_end);
    // Told from the party's side: its own project goes unnamed as to owner, and the other's
    // carries its contributor. A path with the tag at both ends takes the first form.
    lines.push_back(path.source_contrib == tag ? fmt::format("  — {} conflicts with {}’s {} ({})", path.source_node,
                                                             path.target_contrib, path.target_node, domain)
                                               : fmt::format("  — {}’s {} conflicts with {} ({})", path.source_contrib,
                                                             path.source_node, path.target_node, domain));
  }
}

// Takes the report's first six paths, whoever their contributors are. The sentence for an empty
// list means the prompt's slot is filled either way.
std::string tension_block(KuzuDriver& driver) {
  const std::vector<TensionHotNode> paths = lists::first(get_tension_report(driver).hot_nodes, TENSIONS_OF_THE_GRAPH);
  if (paths.empty()) return "No direct structural tensions detected in the graph.";
  const auto line = [](const TensionHotNode& path) {
    return fmt::format(
        "  — {}’s commitment to “{}” appears to be in structural tension with {}’s commitment to “{}” (domain: {})",
        path.source_contrib, path.source_node, path.target_contrib, path.target_node, pillar_name(path.basal_end));
  };
  return "Structural tensions visible in the shared graph:\n" + text::join(lists::map(paths, line), "\n");
}

/// The summary's first `token_limit` tokens' worth of code points; a negative limit drops that many from the end.
std::string case_block(std::string_view case_summary, int token_limit) {
  if (case_summary.empty()) return "";
  // Widened to 64 bits before abs, since the smallest int has no positive counterpart in its own
  // type. The ratio is a fixed estimate: a limit of 500 allows 2000 code points.
  const auto budget = static_cast<std::size_t>(std::abs(std::int64_t{token_limit})) * CODE_POINTS_PER_TOKEN;
  const std::size_t length = text::length(case_summary);
  // A limit of -500 on a summary of 5000 code points keeps the first 3000. The min stops the
  // unsigned subtraction from wrapping: at 1500 code points it gives 0, and the heading stands
  // over an empty text.
  const std::size_t kept = token_limit >= 0 ? budget : length - std::min(length, budget);
  return fmt::format("\nCASE SUMMARY PROVIDED BY PARTIES:\n{}\n", text::first(case_summary, kept));
}

}  // namespace

std::string _build_raw_brief(KuzuDriver& driver, std::string_view contributor_tag, bool filter_by_tag) {
  // The tag heads the brief even when the commitments and positions below it are drawn from
  // everyone.
  std::vector<std::string> lines{fmt::format("CONTRIBUTOR: {}", contributor_tag)};
  add_commitments(lines, driver, contributor_tag, filter_by_tag);
  add_positions(lines, driver, contributor_tag, filter_by_tag);
  add_tensions(lines, driver, contributor_tag);
  return text::join(lines, "\n");
}

std::string generate_party_brief(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view contributor_tag,
                                 bool filter_by_tag) {
  const std::string raw = _build_raw_brief(driver, contributor_tag, filter_by_tag);
  const std::string prompt = prompts::party_brief.fill({{"contributor", contributor_tag}, {"raw_brief", raw}});
  return call_llm_fn(prompt, {.max_tokens = 800, .temperature = 0.4});
}

std::string generate_intake_report(KuzuDriver& driver, const TextModel& call_llm_fn, std::string_view stakeholder_a,
                                   std::string_view stakeholder_b, std::string_view brief_a, std::string_view brief_b,
                                   std::string_view case_summary, int token_limit) {
  // The strings made by tension_block and case_block live until this whole statement ends, so they
  // outlast the fill call that reads them.
  const std::string prompt = prompts::intake_report.fill({
      {"party_a", stakeholder_a},
      {"party_b", stakeholder_b},
      {"brief_a", brief_a},
      {"brief_b", brief_b},
      {"tension_block", tension_block(driver)},
      {"case_block", case_block(case_summary, token_limit)},
  });
  return call_llm_fn(prompt, {.max_tokens = 1200, .temperature = 0.35});
}

}  // namespace orrivane
