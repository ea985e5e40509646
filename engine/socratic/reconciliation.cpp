#include "engine/socratic/reconciliation.h"

#include "engine/core/gateway.h"
#include "engine/socratic/prompts.h"
#include "support/guarded.h"
#include "support/ordered_map.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// Group 1 is the denial directly before the label, if there is one. The label itself may be quoted or emphasised.
Regex label(std::string_view alternatives) {
  return Regex(fmt::format(R"((?i)((?:\b(?:not|no|neither|nor)|n['’]t)\s+(?:a\s+)?["'“‘*]*)?({}))", alternatives));
}

const Regex CONCEPTION_LABEL = label("CONTRADICTION IN CONCEPTION|SELF-DEFEATING|SELF DEFEATING");
const Regex WILL_LABEL = label("CONTRADICTION IN WILL|RATIONALLY UNACCEPTABLE");

const OrderedMap<std::string_view> NARRATIVE_DESCRIPTIONS{
    {"HARD_VETO",
     "contradiction in conception — the maxim destroys its own structural precondition when universalized"},
    {"SOFT_FAIL", "contradiction in will — the universalized world could not be rationally willed"},
    {"APPROVED", "permissible — no structural contradiction detected"},
};

const OrderedMap<std::string_view> PHYSICS_LABELS{
    {"HARD_VETO", "Contradiction in Conception"},
    {"SOFT_FAIL", "Contradiction in Will"},
    {"APPROVED", "permissible"},
};

constexpr LlmOptions NOTE_CALL{
    .call_type_override = CallType::COUNSEL, .max_tokens = 200, .temperature = 0.1, .thinking = Thinking::NONE};

bool asserts(std::string_view narrative, const Regex& label) {
  return std::ranges::any_of(label.find_all(narrative), [](const Match& match) { return match[1].empty(); });
}

std::string_view normalised(std::string_view verdict) {
  return text::is_one_of(verdict, {"PERMITTED", "COEXISTS"}) ? "APPROVED" : verdict;
}

bool is_failure(std::string_view verdict) { return text::is_one_of(verdict, {"HARD_VETO", "SOFT_FAIL"}); }

std::string in_words(std::string_view verdict) { return text::replace(text::lower(verdict), "_", " "); }

std::string explain_discrepancy(std::string_view maxim, std::string_view llm, std::string_view graph) {
  const std::string prompt = prompts::reconciliation.fill({
      {"maxim", text::first(maxim, 300)},
      {"narrative", NARRATIVE_DESCRIPTIONS.value_or(llm, llm)},
      {"physics", PHYSICS_LABELS.value_or(graph, graph)},
  });
  std::string note;
  guarded("[RECONCILIATION ERROR]: ", [&] { note = text::strip(call_llm_text(prompt, NOTE_CALL)); });
  if (text::length(note) > 10) {
    console::line("[RECONCILIATION]: LLM={}, Graph={} — {}", llm, graph, note);
    return note;
  }
  note = fmt::format("The universalization narrative concluded {} while the structural physics concluded {}.",
                     in_words(llm), in_words(graph));
  console::line("[RECONCILIATION]: {}", note);
  return note;
}

}  // namespace

Verdict _extract_llm_verdict(std::string_view narrative) {
  if (asserts(narrative, CONCEPTION_LABEL)) return Verdict::HARD_VETO;
  if (asserts(narrative, WILL_LABEL)) return Verdict::SOFT_FAIL;
  return Verdict::APPROVED;
}

std::string _reconcile_verdicts(const VerdictPair& verdicts) {
  const std::string_view llm = normalised(verdicts.llm_verdict);
  const std::string_view graph = normalised(verdicts.graph_verdict);
  if (llm == graph) {
    console::line("[RECONCILIATION]: LLM={}, Graph={} — agreement.", llm, graph);
    return "";
  }
  if (is_failure(llm) && is_failure(graph)) {
    console::line("[CI DISCREPANCY]: LLM={}, Graph={} — both FAIL, tier differs; suppressing note.", llm, graph);
    return "";
  }
  console::line("[RECONCILIATION]: Discrepancy — LLM={}, Graph={}, transduction={}", llm, graph,
                verdicts.transduction_status);
  if (text::is_one_of(verdicts.transduction_status, {"STASIS_FALLBACK", "EMPTY_RESULT"})) {
    return prompts::failed_transduction_note.fill({{"narrative", llm}, {"physics", graph}});
  }
  return explain_discrepancy(verdicts.formal_maxim, llm, graph);
}

}  // namespace orrivane
