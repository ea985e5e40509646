/*
 * Words the outcome of a rights test for the user, in three forms. The conflict display is
 * assembled here from fixed text, without a model. The adjudication question and the rights
 * response each fill a prompt and pass it to ask_for_counsel, together with a fixed text built
 * from the same findings. The helpers keep agent names and domains worded alike across these
 * forms.
 */
#include "engine/counsel/rights_counsel.h"

#include <set>

#include "engine/core/prompt_blocks.h"
#include "engine/core/settings.h"
#include "engine/counsel/prompts.h"
#include "engine/counsel/wording.h"
#include "support/lists.h"

namespace orrivane {
namespace {

// Attempts count from zero, so this is the third, and the note then gives its number as 3.
constexpr int LAST_ATTEMPT = 2;

// The set drops repeats and sorts the names, so edges to B, A and B give "A, B".
std::string blocked_domains(const IisSet& set) {
  std::set<std::string> domains;
  for (const AgentEdge& edge : set.blocking_edges) domains.insert(edge.bough);
  return text::join(domains, ", ");
}

std::string agent_of(const IisSet& set) { return spoken_name(text::or_else(set.agent, "?")); }

// Domains and path counts appear only in debug mode. When no total was recorded, the number of
// blocking edges stands in for it.
std::string blocked_agent_entry(const IisSet& set, bool debug) {
  if (!debug) return fmt::format("  [{}]  — all established paths closed", agent_of(set));
  return fmt::format("  [{}]\n    All {} path(s) blocked. Domains: {}", agent_of(set),
                     set.total_paths > 0 ? set.total_paths : set.blocking_edges.size(), blocked_domains(set));
}

// Owns nothing: the header views a string literal and the instructions refer to a prompt defined
// elsewhere, so both must outlive the frame.
struct Frame {
  std::string_view header;
  const Prompt& instructions;
};

// Goes by the verdict alone and measures nothing. The δ limits are only wording here, so they must
// be kept in step with the test that sets the verdict. The default branch serves COEXISTS and any
// verdict not named above it.
Frame frame_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::STRUCTURAL_EXCLUSION:
      return {"STRUCTURAL EXCLUSION — this rule eliminates all declared freedom paths for at least one member.",
              prompts::rights_exclusion};
    case Verdict::DISPROPORTIONATE:
      return {"DISPROPORTIONATE BURDEN — this rule imposes severely disproportionate freedom restriction (δ > 0.50).",
              prompts::rights_disproportionate};
    case Verdict::ASYMMETRIC:
      return {"ASYMMETRIC BURDEN — this rule imposes measurably uneven freedom restriction (δ > 0.10).",
              prompts::rights_asymmetric};
    default:
      return {
          "COEXISTS — this rule’s burden on declared paths is approximately proportional across members (δ ≤ 0.10).",
          prompts::rights_coexists};
  }
}

// Takes the share kept, so a low number means a heavy burden. Upper limits are inclusive: 0.10 is
// heavy, 0.50 moderate and 0.90 light.
std::string_view burden_label(double retained) {
  if (retained <= 0.10) return "heavy burden";
  if (retained <= 0.50) return "moderate burden";
  return retained <= 0.90 ? "light burden" : "minimal burden";
}

// Conflicts come first, five at most. The shares are used only when there are no conflicts,
// because their heading says that no member is fully blocked.
std::string structural_data(const RightsCounselRequest& request) {
  std::vector<std::string> lines;
  for (const RightsConflict& conflict : lists::first(request.conflicts, 5)) {
    lines.push_back(fmt::format("  — {} ({})", text::or_else(conflict.node, "unknown"),
                                spoken_name(text::or_else(conflict.contributor, "unknown"))));
  }
  if (lines.empty() && !request.ks_fractions.empty()) {
    lines.emplace_back("Relative burden under this rule (IIS clear — no member fully blocked):");
    // Ascending order puts the most burdened first: shares of 0.95 and 0.4 are listed as 0.4,
    // "moderate burden", then 0.95, "minimal burden". The model sees these labels and not the
    // figures.
    for (const auto& [agent, retained] : request.ks_fractions.sorted_by_value(std::less{})) {
      lines.push_back(fmt::format("  — {}: {}", spoken_name(agent), burden_label(retained)));
    }
  }
  return text::or_else(text::join(lines, "\n"), "  — (no specific burden data available)");
}

// Names the contributors of the first three conflicts without merging repeats, so one with two
// conflicts is named twice.
std::string fixed_finding(const RightsCounselRequest& request) {
  const auto parties = lists::map(lists::first(request.conflicts, 3), [](const RightsConflict& conflict) {
    return spoken_name(text::or_else(conflict.contributor, "?"));
  });
  std::string finding = fmt::format(
      "Structural finding ({}): {}. A rule is rightful if it can coexist with all affected agents to continue pursuing "
      "their registered ends.",
      request.verdict, text::or_else(text::join(parties, ", "), "see data above"));
  // Advice on reaching coexistence would contradict a verdict that the rule already coexists, so
  // it is left out then.
  if (request.verdict != Verdict::COEXISTS) {
    finding +=
        " Coexistence would require narrowing the policy’s scope or reaching explicit agreement with the affected "
        "stakeholders before proceeding.";
  }
  return finding;
}

}  // namespace

std::string _format_iis_conflict_display(const std::vector<IisSet>& iis_sets, std::optional<double> ks_delta) {
  const bool debug = engine_settings().orrivane_debug;
  const std::string bar(60, '=');
  std::vector<std::string> lines{
      "\n" + bar,
      "  RIGHTS CHECK: STRUCTURAL CONFLICT",
      bar,
      "  The following agent(s) have no remaining path to",
      "  any of their registered ends under this action:\n",
  };
  for (const IisSet& set : iis_sets) lines.push_back(blocked_agent_entry(set, debug));
  // Needs both debug mode and a measured distance; without either one the line is omitted.
  if (debug && ks_delta)
    lines.push_back(fmt::format("\n  KS distance δ = {:.4f} (max — IIS is a hard block)", *ks_delta));
  lines.push_back(bar);
  lines.emplace_back(
      "\n  Under the Universal Principle of Right, this action\n"
      "  structurally prohibits the named agent(s) from pursuing\n"
      "  any of their registered ends. This is not a restriction\n"
      "  — it is a structural prohibition of freedom.");
  return text::join(lines, "\n");
}

// Names up to three agents with their closed domains, and asks about the person's own goal, or
// "your goal" when no end is known. From the last attempt onwards a note with the attempt's number
// is added.
std::string generate_iis_adjudication_prompt(std::string_view formal_maxim, const std::vector<IisSet>& iis_sets,
                                             int attempt, std::string_view latent_end) {
  const auto agent_lines = lists::map(lists::first(iis_sets, 3), [](const IisSet& set) {
    return fmt::format("  — {}: paths to {} fully closed", agent_of(set), blocked_domains(set));
  });
  const std::string attempt_note =
      attempt < LAST_ATTEMPT ? "" : prompts::adjudication_last_attempt.fill({{"attempt", std::to_string(attempt + 1)}});
  const std::string prompt = prompts::adjudication.fill({
      {"register", CCL_REGISTER},
      {"maxim", curl_apostrophes(text::first(formal_maxim, 500))},
      {"agents", text::or_else(text::join(agent_lines, "\n"), "  — (see display above)")},
      {"goal", curl_apostrophes(text::first(text::or_else(latent_end, "your goal"), 200))},
      {"attempt_note", attempt_note},
  });
  // Built from the same sets as the prompt, but names two agents at most to keep the question
  // short.
  const std::string fixed_question = fmt::format(
      "Your proposed action completely blocks {} from pursuing any of their registered ends. Is there an alternative — "
      "a different means to your goal — that would leave their paths open?",
      text::join(lists::map(lists::first(iis_sets, 2), agent_of), "; "));
  return ask_for_counsel(prompt, 800, fixed_question);
}

// The header and the instructions come from one frame, so what the model is told of the verdict
// and what it is asked to do about it can't drift apart.
std::string generate_rights_conflict_response(const RightsCounselRequest& request) {
  const Frame frame = frame_of(request.verdict);
  const std::string prompt = prompts::rights_counsel.fill({
      {"register", CCL_REGISTER},
      {"kantian_register", KANTIAN_REGISTER},
      {"header", frame.header},
      {"rule", request.formal_maxim},
      {"end", request.latent_end},
      {"situation", request.user_input},
      {"data", structural_data(request)},
      {"instructions", frame.instructions.fill()},
  });
  return ask_for_counsel(prompt, 2500, fixed_finding(request));
}

}  // namespace orrivane
