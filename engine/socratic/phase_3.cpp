#include "engine/socratic/phase_3.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/core/prompt_blocks.h"
#include "engine/core/reply_code.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"
#include "engine/socratic/reconciliation.h"
#include "inference/authorization.h"
#include "support/clock.h"
#include "support/guarded.h"
#include "support/regex.h"

namespace orrivane {
namespace {

struct UniversalizationTest {
  std::string_view starting;
  std::string_view completed;
  std::string_view error_tag;
  const char* empty_finding;
  double temperature;
};

constexpr UniversalizationTest MORAL_TEST{.starting = "[TIMER]: Starting CI universalization test...",
                                          .completed = "[TIMER]: CI test completed in ",
                                          .error_tag = "[PHASE 3 ERROR]: ",
                                          .empty_finding = "Empty CI finding",
                                          .temperature = 0.2};

constexpr UniversalizationTest EPISTEMIC_TEST{.starting = "[TIMER]: Starting epistemic CI universalization test...",
                                              .completed = "[TIMER]: Epistemic CI test completed in ",
                                              .error_tag = "[EPISTEMIC PHASE 3 ERROR]: ",
                                              .empty_finding = "Empty epistemic CI finding",
                                              .temperature = 0.5};

/// A step of the test, named as the prompt asks for it.
const Regex A_STEP(R"((?i)\bstep\s*[123]\b|this principle depends on)");

/// Whether the narrative takes one of the test's steps: names one, or lays one out under a heading of any form.
bool takes_a_step(std::string_view narrative) {
  return A_STEP.found_in(narrative) || std::ranges::any_of(std::array{1, 2, 3}, [&](int step) {
           return !reply_step_openings(narrative, step).empty();
         });
}

bool is_testable(std::string_view principle) { return text::length(principle) >= 10; }

/// What a narrative concluded, read where its prompt puts it.
struct Conclusion {
  std::string_view verdict;  ///< "HARD_VETO", "SOFT_FAIL", "APPROVED", or "UNKNOWN" when only the physics judge.
  bool unread = false;       ///< The narrative uses a label's words, but its conclusion could not be read.
};

/// A reply that carries no label and takes none of the steps, such as a refusal in prose, reaches "UNKNOWN": nothing in
/// it would set it apart from a narrative that finds no contradiction. A conclusion that could not be read is
/// "UNKNOWN" too: the structural physics decide, and nothing is compared with the narrative.
Conclusion conclusion_of(std::string_view narrative, std::string_view prompt) {
  const std::optional<Verdict> verdict = _extract_llm_verdict(narrative, prompt);
  if (!verdict) {
    console::line(
        "[LLM VERDICT]: none — the narrative uses the words of a label, but not as the one label that opens Step 2, "
        "so its conclusion could not be read and the structural physics decide.");
    return {.verdict = "UNKNOWN", .unread = true};
  }
  if (*verdict != Verdict::APPROVED || takes_a_step(narrative)) return {.verdict = name_of(*verdict)};
  console::line("[LLM VERDICT]: none — the reply takes no step of the test, so only the structural physics judge.");
  return {.verdict = "UNKNOWN"};
}

std::string situation(std::string_view full_context) { return text::replace(text::last(full_context, 600), "'", "’"); }

/// What a failed record says last in a dialogue, where a yes runs the test again.
constexpr std::string_view TEST_AGAIN =
    " Say yes to run the test again on the same principle, or restate it and the dialogue takes it up.";

/// What follows a narrative whose own conclusion could not be read: it is shown as it came, and the physics decide.
constexpr std::string_view UNREAD_CONCLUSION =
    "The narrative's own conclusion could not be read, so nothing is compared with it: the structural physics decide "
    "this verdict.";

/// What came of the call for a narrative.
struct Finding {
  std::optional<std::string> narrative;  ///< None when the model gave no finding, which has been printed.
  bool call_failed = false;              ///< No reply came at all: the call failed or was refused.
};

constexpr auto NO_REPLY = "No narrative came back from the model, because the call failed or was refused";

Finding finding_of(const UniversalizationTest& test, std::string_view prompt) {
  Finding found;
  guarded(test.error_tag, [&] {
    console::line(test.starting);
    const clock::Seconds start = clock::monotonic();
    const std::string reply =
        call_llm_text(prompt, {.max_tokens = 10000, .temperature = test.temperature, .thinking = Thinking::HIGH});
    console::line("{}{:.2f}s", test.completed, (clock::monotonic() - start).count());

    // A text call gives nothing at all only when it failed: that is no short finding.
    found.call_failed = text::is_blank(reply);
    if (found.call_failed) throw std::runtime_error(NO_REPLY);
    const std::string finding = strip_llm_artifacts(text::strip(reply));
    if (text::length(finding) < 30) throw std::runtime_error(test.empty_finding);
    found.narrative = finding;
  });
  return found;
}

std::string grounding_note(const Json& grounding) {
  if (!json::truthy(grounding)) return "";
  return prompts::grounding_note.fill(
      {{"maxim", json::text(grounding, "epistemic_maxim")}, {"label", json::text(grounding, "ie_label", "unknown")}});
}

Json outcome(std::string_view voice_response, std::string_view maxim, bool affirmed) {
  return {{"voice_response", voice_response},
          {"is_affirmed", affirmed},
          {"formal_maxim", maxim},
          {"maxim_complete", affirmed},
          {"phase_complete", affirmed}};
}

/// What a test that found nothing says: why, when the call was not allowed, which the person can put right.
std::string unfound(std::string_view no_finding) {
  const InferencePermission permission = inference_permission();
  return permission.allowed ? std::string(no_finding) : permission.reason;
}

Json ask_again() {
  return {{"voice_response",
           "I want to make sure I have the principle right before we test it. Can you state it once more in your own "
           "words?"},
          {"is_affirmed", false},
          {"maxim_complete", false},
          {"phase_complete", true}};
}

Json extract_phase_3_individual(std::string_view maxim, std::string_view full_context, const Json& stored_analysis,
                                std::string_view context_block) {
  const std::string prompt = prompts::universalization.fill({
      {"register", CCL_REGISTER},
      {"maxim", maxim},
      {"grounding", grounding_note(json::object(stored_analysis, "epistemic_grounding"))},
      {"context_block", prompt_parts::block("\n", context_block, "\n\n")},
      {"context", situation(full_context)},
  });
  const std::string NO_FINDING = fmt::format(
      "The universalization test could not complete — the inference engine did not return a result. This is not a "
      "verdict.{}",
      TEST_AGAIN);
  const std::string FAILED_CALL = fmt::format(
      "No narrative came back from the model for this maxim, because the call failed or was refused: this is not a "
      "verdict, and the wording is not at fault.{}",
      TEST_AGAIN);
  const Finding found = finding_of(MORAL_TEST, prompt);
  const Conclusion conclusion = found.narrative ? conclusion_of(*found.narrative, prompt) : Conclusion{"UNKNOWN"};
  const std::string_view verdict = conclusion.verdict;
  if (verdict == name_of(Verdict::APPROVED)) {
    // The narrative gives no verdict of its own: that it names no contradiction approves nothing yet.
    console::line("[LLM VERDICT]: no contradiction named — the structural physics decide.");
  } else if (verdict != "UNKNOWN") {
    console::line("[LLM VERDICT]: {}", verdict);
  }

  const std::string no_finding = unfound(found.call_failed ? FAILED_CALL : NO_FINDING);
  std::string narrative = found.narrative.value_or(no_finding);
  if (conclusion.unread) narrative += fmt::format("\n\n{}", UNREAD_CONCLUSION);
  Json result = outcome(narrative, maxim, found.narrative.has_value());
  result["llm_verdict"] = verdict;
  if (!found.narrative) result["no_narrative"] = found.call_failed ? "failed" : "unread";
  return result;
}

Json extract_phase_3_org(std::string_view rule) {
  return outcome(fmt::format("Rule confirmed: “{}”\n\nRunning the interference check now.", rule), rule, true);
}

}  // namespace

std::string told_outside_a_dialogue(std::string_view voice_response) {
  return voice_response.ends_with(TEST_AGAIN)
             ? std::string(voice_response.substr(0, voice_response.size() - TEST_AGAIN.size()))
             : std::string(voice_response);
}

Phase3Result extract_phase_3_verification(std::string_view full_context, const Json& stored_analysis,
                                          const Phase3Options& options) {
  console::line("[PHASE 3/3]: Running the Categorical Imperative...");
  const std::string maxim = json::text(stored_analysis, "formal_maxim");
  Phase3Result result = stored_analysis;
  if (!is_testable(maxim)) {
    result.update(ask_again());
  } else if (options.orrivane_mode == Track::ORGANIZATION) {
    result.update(extract_phase_3_org(maxim));
  } else {
    result.update(extract_phase_3_individual(maxim, full_context, stored_analysis, options.context_block));
  }
  return result;
}

EpistemicTestResult extract_phase_3_epistemic(std::string_view full_context, std::string_view epistemic_norm,
                                              std::string_view topic) {
  console::line("[EPISTEMIC PHASE 3/3]: Running universalization test on epistemic norm...");
  if (!is_testable(epistemic_norm)) {
    return {"I want to make sure I have the principle right before we test it. Can you state it once more?",
            std::string(epistemic_norm), false};
  }
  const std::string prompt = prompts::epistemic_universalization.fill(
      {{"norm", epistemic_norm}, {"context", situation(full_context)}, {"topic", topic}});
  constexpr auto NO_FINDING =
      "The epistemic universalization test could not complete — the inference engine did not return a result. Please "
      "restate the belief-norm and we will run the test again.";
  const std::optional<std::string> narrative = finding_of(EPISTEMIC_TEST, prompt).narrative;
  return {narrative.value_or(unfound(NO_FINDING)), std::string(epistemic_norm), narrative.has_value()};
}

}  // namespace orrivane
