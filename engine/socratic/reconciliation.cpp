#include "engine/socratic/reconciliation.h"

#include <array>
#include <set>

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

/// Where a clause begins, for a denial before a label's words to count back to.
const Regex CLAUSE_START(R"([.!?;:\n]|\s[—–]\s|,\s+(?:but|yet)\b)");
/// A word that denies the label's words after it in their clause: "not self-defeating", "Nothing about it is
/// self-defeating", "isn't rationally unacceptable".
const Regex DENIED(R"((?i)(?:\b(?:not|no|never|neither|nor|nothing|none)\b|n['’]t\b))");

bool denied_before(std::string_view text, std::size_t begin) {
  std::size_t clause = 0;
  for (const Match& end : CLAUSE_START.find_all(text.substr(0, begin))) clause = end.end;
  return DENIED.found_in(text.substr(clause, begin - clause));
}

/// Whether the first line at Step 2's place gives a second label beside `code`, not denied ("SELF-DEFEATING: or
/// perhaps RATIONALLY UNACCEPTABLE: …"); "…, so the rule is not self-defeating" is the label's reason.
bool second_label_beside(std::string_view narrative, Verdict code) {
  for (const std::string& opening : reply_step_openings(narrative, 2)) {
    if (STEP_2_LABELS.label_of(opening) != code) continue;
    const std::string_view line = std::string_view(opening).substr(0, opening.find('\n'));
    for (const auto& [named, begin] : STEP_2_LABELS.mentions_in(line)) {
      if (named != code && !denied_before(line, begin)) return true;
    }
  }
  return false;
}

/// A label in capitals at Step 2's place, and the text after it on its line; group 1 is the label.
const Regex CAPITALS_LABEL(R"(^[\s*_"'“]*(\p{Lu}[\p{Lu}\s\-]{3,}?)[*_"'”]*\s*:[ \t]*\S)");

/// The words of the narrative's prompt, in capitals: the titles that a reply gives its steps are made of them.
const std::set<std::string>& prompt_words() {
  static const std::set<std::string> words = [] {
    const std::string prompt = prompts::universalization.fill(
        {{"maxim", ""}, {"grounding", ""}, {"context_block", ""}, {"context", ""}, {"register", ""}});
    std::set<std::string> found;
    for (const std::string& word : text::words(text::upper(prompt))) found.insert(text::strip(word, ".,:;'\"()—–-"));
    return found;
  }();
  return words;
}

/// Whether Step 2 opens with a label in capitals that is none of the table's and no title made of the prompt's words:
/// "SELBSTZERSTÖRERISCH: …", "RATIONNELLEMENT INACCEPTABLE : …".
bool foreign_label_at_step_2(std::string_view narrative) {
  return std::ranges::any_of(reply_step_openings(narrative, 2), [](const std::string& opening) {
    const std::optional<Match> label = CAPITALS_LABEL.search(opening);
    if (!label) return false;
    const std::vector<std::string> words = text::words((*label)[1]);
    return !std::ranges::all_of(words, [](const std::string& word) { return prompt_words().contains(word); });
  });
}

/// Whether the reply stopped before Step 2 was given whole: it names Step 1 but no Step 2, or no Step 3 and its last
/// sentence does not end.
bool cut_within_step_2(std::string_view narrative) {
  if (reply_step_openings(narrative, 1).empty()) return false;
  if (reply_step_openings(narrative, 2).empty()) return true;
  if (!reply_step_openings(narrative, 3).empty()) return false;
  const std::string last = text::strip(without_markup(text::strip(narrative)), "\"'”’)*_` \t\n");
  return !(last.ends_with('.') || last.ends_with('!') || last.ends_with('?') || last.ends_with("…"));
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
  // The label at Step 2's place decides where it stands: the other label's words in its reason, an aside or Step 3
  // take nothing from it, and only a second label at a label's own place, or beside it as a second answer, leaves it
  // unread.
  if (codes.size() > 1) return std::nullopt;
  if (codes.size() == 1) {
    if (second_label_beside(narrative, codes.front())) return std::nullopt;
    return codes.front();
  }
  // With no label there, the narrative names no contradiction, as the prompt has it say, unless Step 2 holds a label in
  // another language, the reply was cut off before Step 2 was given whole, or a label's words stand anywhere as its
  // own conclusion rather than denied ("nothing about it is self-defeating" names none).
  if (foreign_label_at_step_2(narrative) || cut_within_step_2(narrative)) return std::nullopt;
  const std::string compared = compared_text(narrative, prompt);
  for (const auto& [code, begin] : STEP_2_LABELS.mentions_in(compared)) {
    if (!denied_before(compared, begin)) return std::nullopt;
  }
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
