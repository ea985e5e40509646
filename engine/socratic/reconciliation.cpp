#include "engine/socratic/reconciliation.h"

#include <array>

#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
#include "engine/core/stand_in.h"
#include "engine/socratic/prompts.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/ordered_map.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// The labels that may open Step 2 of a universalization narrative, with the phrases and codes that say the same, in
/// the languages that a person may ask the model to answer in.
const ReplyCodes<Verdict> STEP_2_LABELS{
    {Verdict::HARD_VETO, "SELF-DEFEATING"},
    {Verdict::HARD_VETO, "CONTRADICTION IN CONCEPTION"},
    {Verdict::HARD_VETO, "HARD_VETO"},
    {Verdict::HARD_VETO, "AUTODESTRUCTIVA"},
    {Verdict::HARD_VETO, "AUTODESTRUCTIVO"},
    {Verdict::HARD_VETO, "CONTRADICCIÓN EN LA CONCEPCIÓN"},
    {Verdict::SOFT_FAIL, "RATIONALLY UNACCEPTABLE"},
    {Verdict::SOFT_FAIL, "CONTRADICTION IN WILL"},
    {Verdict::SOFT_FAIL, "SOFT_FAIL"},
    {Verdict::SOFT_FAIL, "RACIONALMENTE INACEPTABLE"},
    {Verdict::SOFT_FAIL, "CONTRADICCIÓN EN LA VOLUNTAD"},
};

/// The keys under which a model gives Step 2's verdict on a line of its own.
constexpr std::array VERDICT_KEYS{"VERDICT:", "LABEL:", "RESULT:"};

const Regex LINE_START(R"((?:^|\n))");
/// A table's row for Step 2: "| 2 | HARD_VETO |", "| **Step 2** | … |"; group 1 is the rest of the row.
const Regex STEP_2_ROW(R"((?im)^[ \t]*\|[ \t*_]*(?:step[ \t]*)?(?:2|two)[ \t*_.]*\|(.*)$)");

std::string first_line(std::string_view text) {
  return without_markup(text::strip(text.substr(0, text.find('\n')), " \t*_—–:.)-"));
}

/// The code that a value at Step 2's place gives: exactly a label's name ("SELF-DEFEATING."), or the label that opens
/// it ("SELF-DEFEATING: no one could lend"). A hedge before it ("arguably RATIONALLY UNACCEPTABLE") gives none.
std::optional<Verdict> code_at(std::string_view value) {
  if (const auto code = STEP_2_LABELS.whole_of(value)) return code;
  return STEP_2_LABELS.label_of(value);
}

/// The codes that the keyed lines of Step 2 give ("**Verdict:** RATIONALLY UNACCEPTABLE").
std::vector<Verdict> keyed_codes(const std::vector<std::string>& sections) {
  std::vector<Verdict> codes;
  for (const std::string& section : sections) {
    for (const std::string_view key : VERDICT_KEYS) {
      for (const std::string& value : reply_fields(section, key)) {
        if (const auto code = code_at(value)) lists::add_once(codes, *code);
      }
    }
  }
  return codes;
}

/// The codes found where Step 2 opens, under each heading of it, and in a table's row for it; without headings, at
/// the start of every line. A heading's own title ("## Step 2 — Contradiction in conception") names the test of the
/// step, not its outcome: a code that stands alone counts only on a line of its own under it, or after its colon, and
/// not at all where a keyed line gives the step's verdict.
std::vector<Verdict> opening_codes(std::string_view narrative, const std::vector<std::string>& sections,
                                   std::vector<Verdict> codes) {
  const bool keyed = !codes.empty();
  std::vector<std::string> openings = reply_step_openings(narrative, 2);
  if (openings.empty()) {
    openings = lists::map(LINE_START.find_all(narrative),
                          [&](const Match& start) { return std::string(narrative.substr(start.end)); });
  }
  const std::vector<std::string> titles =
      lists::map(sections, [](const std::string& each) { return first_line(each); });
  for (const std::string& opening : openings) {
    if (const auto label = STEP_2_LABELS.label_of(opening)) {
      lists::add_once(codes, *label);
    } else if (const std::string line = first_line(opening); !keyed && !lists::contains(titles, line)) {
      if (const auto code = STEP_2_LABELS.whole_of(line)) lists::add_once(codes, *code);
    }
  }
  for (const Match& row : STEP_2_ROW.find_all(narrative)) {
    const std::string cell = text::strip(row[1].substr(0, row[1].find('|')));
    if (const auto code = code_at(cell)) lists::add_once(codes, *code);
  }
  return codes;
}

/// A line that is only a step's heading and its title, with no sentence of the step's own.
const Regex STEP_TITLE(R"((?i)^[ \t*_#>`]*step\s*(?:[1-9]|one|two|three|four|five|six|seven|eight|nine)\b[^.!?]*$)");

/// The narrative as its conclusion is compared with its place: without the lines that quote the prompt, nor the
/// titles of its steps' headings, which name the tests of the steps ("## Step 2 — Contradiction in conception"), not
/// their outcome.
std::string compared_text(std::string_view narrative, std::string_view prompt) {
  std::vector<std::string> kept = text::lines(without_prompt_lines(narrative, prompt));
  std::erase_if(kept, [](const std::string& line) { return STEP_TITLE.found_in(line); });
  return text::join(kept, "\n");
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
  note = said_in_place(
      {"explanation of the difference",
       fmt::format("The universalization narrative concluded {} while the structural physics concluded {}.",
                   in_words(llm), in_words(graph))});
  console::line("[RECONCILIATION]: {}", note);
  return note;
}

}  // namespace

std::optional<Verdict> _extract_llm_verdict(std::string_view narrative, std::string_view prompt) {
  const std::vector<std::string> sections = reply_step_sections(narrative, 2);
  const std::vector<Verdict> codes = opening_codes(narrative, sections, keyed_codes(sections));
  const std::string compared = compared_text(narrative, prompt);
  // The label at its place gives its code unless the other code's label or phrase stands elsewhere; with no label
  // there, a label or its phrase anywhere, in whatever sense ("nothing about it is self-defeating"), leaves the
  // conclusion unread: only a narrative that uses neither names no contradiction.
  if (codes.size() == 1) {
    const PlaceReading<Verdict> label = STEP_2_LABELS.alone_in({Given::CODE, codes.front()}, compared);
    return label.code_or_none();
  }
  if (!codes.empty() || STEP_2_LABELS.named_anywhere_in(compared)) return std::nullopt;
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
