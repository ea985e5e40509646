#include "engine/moral_test/path_b.h"

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/core/hud.h"
#include "engine/moral_test/prompts.h"
#include "engine/moral_test/transducer.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/yes_or_no.h"
#include "physics/incoherence.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr LlmOptions REASONING_CALL{
    .call_type_override = CallType::COUNSEL, .max_tokens = 600, .temperature = 0.3, .thinking = Thinking::NONE};

std::string ratings_block(const ImpactList& impact_list) {
  if (impact_list.empty()) return "ALL 8 ROOTS RATED NEUTRAL — no structural damage detected.";
  std::string block = "NON-NEUTRAL RATINGS:\n";
  for (const ImpactItem& item : impact_list) {
    block +=
        fmt::format("  {}: {}\n", lists::contains(ROOT_IDS, item.id) ? pillar_name(item.id) : item.id, item.severity);
  }
  return block + fmt::format("  ({} Roots rated NEUTRAL — no structural contact)",
                             std::ssize(ROOT_IDS) - std::ssize(impact_list));
}

RevisedVerdict rate_again(std::string_view maxim, const std::string& correction) {
  const ImpactList impact_list = extract_impacted_ends(maxim, {.user_correction = correction}).impact_list;
  const double score = compute_executive_incoherence(impact_map_of(impact_list)).score;
  const Verdict decision = verdict_of_score(score);
  print_orrivane_hud(score, {.delta = score, .status = std::string(name_of(decision))});
  console::line("{0:=<60}\n[REVISED DECISION]: {1}\n[REVISED I_E SCORE]: {2:.3f}\n{0:=<60}\n", "", decision, score);
  return {decision, score, impact_list};
}

/// What the person says the reasoning missed, read through its row of the table: an empty line or a yes accepts the
/// reasoning and a cancel lets the correction go, each saying that the verdict stands; a whole request ("Give me a
/// sec.", "What do you mean?") is no correction, and the question is asked again. Any other line re-rates the verdict
/// only once the person has said yes to it, shown back.
std::optional<std::string> what_was_missed() {
  for (;;) {
    const std::optional<std::string> answer =
        console::ask("\nYour response (press Enter to accept, or describe what Nerova missed): ");
    if (!answer) return std::nullopt;
    const std::string correction = text::strip(*answer);
    const Said heard = correction.empty() ? Said::CONSENT : hear(correction, AnswerGate::CLARIFICATION).is;
    switch (heard) {
      case Said::CONSENT:
        console::line("\n[Reasoning accepted — original verdict stands.]\n");
        return std::nullopt;
      case Said::CANCEL:
        console::line("\n[CANCELLED]: No correction was made — original verdict stands.\n");
        return std::nullopt;
      case Said::SHOWN_BACK:
        if (ask_yes_or_no(fmt::format("  Re-rate the verdict with “{}” as what Nerova missed? (y/n): ", correction)))
          return correction;
        console::line(
            "  Nothing was re-rated. Describe what Nerova missed, press Enter to accept the reasoning, or "
            "cancel.");
        break;
      default:
        console::line(
            "  That is no account of what Nerova missed, so nothing was re-rated. Describe what it missed, press "
            "Enter to accept the reasoning, or cancel.");
    }
  }
}

}  // namespace

std::string _generate_transduction_reasoning(std::string_view maxim, const ImpactList& impact_list) try {
  const std::string prompt = prompts::reasoning.fill({{"maxim", maxim}, {"ratings", ratings_block(impact_list)}});
  return text::strip(call_llm_text(prompt, REASONING_CALL));
} catch (const std::exception& error) {
  return fmt::format("[Reasoning unavailable: {}]", error.what());
}

std::optional<RevisedVerdict> _run_path_b_terminal(std::string_view maxim, const ImpactList& impact_list) {
  const std::string rule = "\n" + text::repeat("─", 60);
  console::line(rule);
  console::line("Nerova > Generating causal reasoning...\n");
  const std::string reasoning = _generate_transduction_reasoning(maxim, impact_list);
  if (reasoning.empty()) {
    // Nothing was said, so nothing is offered to accept or correct.
    console::line("[Reasoning unavailable: no reply came from the model. The verdict stands as it was.]");
    console::line(rule);
    return std::nullopt;
  }
  console::line(reasoning);
  console::line(rule);

  const std::optional<std::string> correction = what_was_missed();
  if (!correction) return std::nullopt;
  console::line("\n[Re-running transduction with your clarification...]\n");
  std::optional<RevisedVerdict> revised;
  guarded("[PATH B ERROR]: ", [&] { revised = rate_again(maxim, *correction); });
  return revised;
}

}  // namespace orrivane
