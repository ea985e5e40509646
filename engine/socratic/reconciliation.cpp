#include "engine/socratic/reconciliation.h"

#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
#include "engine/socratic/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/ordered_map.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The labels that may open Step 2 of a universalization narrative, with the phrases that say the same.
const ReplyCodes<Verdict> STEP_2_LABELS{
    {Verdict::HARD_VETO, "SELF-DEFEATING"},
    {Verdict::HARD_VETO, "CONTRADICTION IN CONCEPTION"},
    {Verdict::SOFT_FAIL, "RATIONALLY UNACCEPTABLE"},
    {Verdict::SOFT_FAIL, "CONTRADICTION IN WILL"},
};

const Regex LINE_START(R"((?:^|\n))");

/// The labels found where Step 2 opens, under each heading of it; without headings, at the start of every line.
std::vector<Verdict> step_2_labels(std::string_view narrative) {
  std::vector<std::string> openings = reply_step_openings(narrative, 2);
  if (openings.empty()) {
    openings = lists::map(LINE_START.find_all(narrative),
                          [&](const Match& start) { return std::string(narrative.substr(start.end)); });
  }
  std::vector<Verdict> labels;
  for (const std::string& opening : openings) {
    const auto label = STEP_2_LABELS.label_of(opening);
    if (label && !lists::contains(labels, *label)) labels.push_back(*label);
  }
  return labels;
}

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

std::optional<Verdict> _extract_llm_verdict(std::string_view narrative) {
  const std::vector<Verdict> labels = step_2_labels(narrative);
  if (labels.size() > 1) return std::nullopt;
  return labels.empty() ? Verdict::APPROVED : labels.front();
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
