/*
 * Turns one graph's figures and lists into sentences, fills a single prompt with them and returns
 * the model's prose. The coherence score and lambda2 reach the prompt only as worded bands, while
 * pillar loadings and history tallies go in as numbers. Each helper reads its own part of the data
 * and shares no state, so their order doesn't matter. Nearly all of them have a set sentence for
 * empty input, which tells the model that data is lacking.
 */
#include "engine/counsel/personal_report.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/prompt_blocks.h"
#include "engine/counsel/prompts.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string_view coherence_signal(double ie_score) {
  if (ie_score < 0.05) {
    return "The person's commitments are largely aligned — the architecture is stable and not generating meaningful "
           "self-contradiction at present.";
  }
  if (ie_score < 0.15) {
    return "There is low-level tension in the commitment structure — not a crisis, but accumulated choices are "
           "beginning to pull against foundational ends.";
  }
  if (ie_score < 0.35) {
    return "Moderate structural incoherence. Real friction exists between active commitments and the person's "
           "underlying values. The architecture is stressed.";
  }
  return "High incoherence. The commitment architecture is in serious conflict with foundational ends. The person is "
         "likely experiencing this as sustained tension, fatigue, or a sense that something has to give.";
}

std::string_view cohesion_signal(std::optional<double> lambda2) {
  if (!lambda2) {
    return "Too few active commitments to assess structural cohesion — the picture will become clearer as more "
           "commitments are added.";
  }
  if (*lambda2 < 0.05) {
    return "The commitment graph is near a structural split — some commitments share almost no foundational common "
           "ground with the others. They are being held in parallel, not integrated.";
  }
  if (*lambda2 < 0.2) {
    return "Moderate cohesion. A fault line is visible: distinct clusters of commitments that do not strongly support "
           "each other. Not a crisis, but a structural tension that will sharpen under pressure.";
  }
  return "The active commitments form a structurally coherent whole — they share foundational common ground and "
         "reinforce each other rather than pulling apart.";
}

// Gives up only when both sides are empty. With one side filled, the other is shown as "(none
// identified)".
std::string fault_line(const ReportData& data) {
  if (data.fiedler_proj_a.empty() && data.fiedler_proj_b.empty()) {
    return "Insufficient data to identify a specific commitment fault line.";
  }
  const auto names = [](const auto& side) { return text::or_else(text::join(side, ", "), "(none identified)"); };
  return fmt::format(
      "Integrated cluster (share foundational ground): {}. Structurally peripheral (less connected): {}.",
      names(data.fiedler_proj_a), names(data.fiedler_proj_b));
}

// Shows the first eight pillars in the map's own order. Nothing is sorted here, so the order given
// decides which ones are left out.
std::string pillar_lines(const OrderedMap<double>& loading) {
  const auto lines = lists::map(lists::first(loading, 8), [](const auto& pillar) {
    return fmt::format("  {}: {}", pillar.first, number::shortest(pillar.second));
  });
  return text::or_else(text::join(lines, "\n"), "  (no active commitments yet)");
}

// The names are printed as they come, unlike the ids in domain_coverage, which go through
// bough_label first.
std::string gap_signal(const std::vector<std::string>& zero_pillars) {
  if (zero_pillars.empty()) return "All foundational areas have at least some active engagement.";
  return fmt::format("Foundational areas with no active commitment: {}.", text::join(zero_pillars, ", "));
}

// The count is tested first, so the verdict is not read when nothing is owned. Any verdict other
// than COHERENT or STRAINED gets the last and gravest sentence.
std::string owned_signal(const OwnedCoherence& owned) {
  if (owned.n_owned == 0) {
    return "The person has not yet affirmed any tested principle as their own committed maxim. All test results are "
           "exploratory — no owned commitment record exists yet.";
  }
  // The shared opening of the three sentences below: with 3 owned maxims it is "Of 3", and each
  // sentence goes on from there.
  const std::string count = fmt::format("Of {}", owned.n_owned);
  if (owned.verdict == Coherence::COHERENT) {
    return count +
           " maxim(s) the person has explicitly affirmed as their own, the structure is coherent — the owned "
           "commitments do not press against each other.";
  }
  if (owned.verdict == Coherence::STRAINED) {
    return count +
           " maxim(s) explicitly owned, moderate tension exists — the committed principles are beginning to pull "
           "against each other under the surface.";
  }
  return count +
         " maxim(s) explicitly owned, the committed principles are in significant structural conflict with each other.";
}

// Zero coverage must be tested before the missing ids, or a record with no coverage and no ids
// listed would be reported as complete. The total of 8 is fixed in the wording and not computed,
// so it must be changed here if the number of domains changes.
std::string domain_coverage(const BoughCoverage& coverage) {
  if (coverage.covered == 0) return "No domain areas have been mapped yet — the graph is effectively empty.";
  if (coverage.missing_ids.empty()) return "All 8 foundational domains have at least one mapped commitment.";
  return fmt::format("{}/8 foundational domains have at least one mapped commitment. Unmapped domains: {}.",
                     coverage.covered, text::join(lists::map(coverage.missing_ids, bough_label), ", "));
}

// Descriptions are cut to 80, and a project without one is shown by name alone, with no dash.
std::string project_lines(const std::vector<ReportData::Project>& projects) {
  const auto lines = lists::map(projects, [](const ReportData::Project& project) {
    return "  " + project.name + (project.desc.empty() ? "" : " — " + text::first(project.desc, 80));
  });
  return text::or_else(text::join(lines, "\n"), "  (no projects seeded yet)");
}

// Tallies the first ten entries instead of listing them, counting blank ones as UNKNOWN. A history
// of APPROVED, blank, APPROVED gives "APPROVED: 2; UNKNOWN: 1".
std::string history_signal(const std::vector<std::string>& history) {
  if (history.empty()) return "";
  OrderedMap<int> counts;
  for (const std::string& verdict : lists::first(history, 10)) ++counts[text::or_else(verdict, "UNKNOWN")];
  const auto tallies =
      lists::map(counts, [](const auto& count) { return fmt::format("{}: {}", count.first, count.second); });
  return fmt::format("Recent decision history: {}.", text::join(tallies, "; "));
}

// Called only when reports_on_verdict() holds, so the verdict is never empty here. The finding is
// cut to 600 to bound its part of the prompt.
std::string decision_block(const LastVerdict& last_verdict) {
  return prompts::report_personal_decision.fill({
      {"verdict", last_verdict.verdict},
      {"maxim", last_verdict.formal_maxim},
      {"end", last_verdict.latent_end},
      {"finding", text::first(last_verdict.ci_finding, 600)},
  });
}

// Expects stripped text, so that a concern made only of spaces counts as none and gets the general
// request instead.
std::string concern_block(std::string_view concern) {
  if (!concern.empty()) return prompts::report_personal_concern.fill({{"concern", concern}});
  return "\nNo specific concern was provided. Give a clear general assessment of the overall structural situation.\n";
}

}  // namespace

// The decision block and its analysis section hang on the same test, so the model is asked to
// analyse a decision exactly when it has been given one. Both are blank for a snapshot.
std::string _generate_individual_report(const ReportData& data) {
  const std::string prompt = prompts::report_personal.fill({
      {"register", CCL_REGISTER},
      {"projects", project_lines(data.projects)},
      {"coherence", coherence_signal(data.ie_score)},
      {"owned", owned_signal(data.health_score.owned_coherence)},
      {"coverage", domain_coverage(data.health_score.bough_coverage)},
      {"cohesion", cohesion_signal(data.fiedler.lambda2)},
      {"fault_line", fault_line(data)},
      {"pillars", pillar_lines(data.pillar_loading)},
      {"gaps", gap_signal(data.zero_pillars)},
      {"history", history_signal(data.history)},
      {"decision", data.reports_on_verdict() ? decision_block(data.last_verdict) : ""},
      {"concern", concern_block(text::strip(data.concern))},
      {"decision_section", data.reports_on_verdict() ? prompts::report_personal_analysis.fill() : ""},
      {"date", data.date},
  });
  return text::strip(call_llm_text(prompt, {.max_tokens = 4000, .temperature = 0.6, .thinking = Thinking::MEDIUM}));
}

}  // namespace orrivane
