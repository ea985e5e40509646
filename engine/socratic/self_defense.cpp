#include "engine/socratic/self_defense.h"

#include <array>

#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
#include "engine/socratic/prompts.h"
#include "support/gestalt.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// How the prompt asks a report to begin.
constexpr std::string_view AUDIT_MARKER = "AUDIT:";

constexpr LlmOptions RESTATEMENT_CALL{
    .call_type_override = CallType::LIGHT, .temperature = 0.0, .thinking = Thinking::NONE};
constexpr LlmOptions AUDIT_CALL{
    .call_type_override = CallType::COUNSEL, .max_tokens = 500, .temperature = 0.1, .thinking = Thinking::NONE};

constexpr double SAME_WORDING_RATIO = 0.92;

/// A restatement takes at least this many words.
constexpr std::size_t SHORTEST_RESTATEMENT = 3;

std::string normalised(std::string_view maxim) { return text::join(text::words(text::lower(maxim)), " "); }

/// The one code of a clear report, which may carry its reason: "CLEAR", "Clear — no fallacy, and every party can do
/// what the rule asks.", "CLEAR (no suppressed premise)".
enum class Audit { CLEAR };
const ReplyCodes<Audit> AUDIT_CODES{{Audit::CLEAR, "CLEAR"}};

/// What a report may say besides CLEAR that it found nothing, as all that it says: "AUDIT: None", "No issues found.",
/// "Nothing to flag.".
constexpr std::array NOTHING_FOUND{"NONE",        "N/A",           "NOTHING",         "NO ISSUES",  "NO ISSUES FOUND",
                                   "NO FINDINGS", "NOTHING FOUND", "NOTHING TO FLAG", "NO FALLACY", "NO FALLACIES"};

/// Whether the report is the clear line that the prompt asks for and nothing else, in whatever markup it stands:
/// "AUDIT: CLEAR", "**AUDIT:** CLEAR.", a heading over CLEAR, CLEAR with its reason, or the line saying that it found
/// none; a report of one line without the key says it as that line alone.
bool is_clear(std::string_view report) {
  const std::vector<ReplyPlace> places = reply_places(report, AUDIT_MARKER);
  if (places.size() > 1) return false;
  if (places.size() == 1 && !(holds_only_markup(report.substr(0, places.front().begin)) &&
                              holds_only_markup(report.substr(places.front().end)))) {
    return false;
  }
  const std::string value = places.empty() ? without_markup(report) : places.front().value;
  if (places.empty() && value.find('\n') != std::string::npos) return false;
  const std::string plain = text::strip(text::upper(without_markup(value)), ".!");
  return AUDIT_CODES.read(value).given == Given::CODE || lists::contains(NOTHING_FOUND, plain);
}

/// A label that names the restatement before it on its line ("FUNCTIONAL RESTATEMENT:", "Reconstruction :").
const Regex RESTATEMENT_LABEL(
    R"((?i)^(?:functional\s+|restated\s+)?(?:restatement|restated|reconstruction|reconstructed|reformulation|)"
    R"(reformulated|clarification|clarified|rewording|reworded|principle|maxim)\s*(?:\([^)]*\))?\s*[:—–-]\s*)");
/// A line that only names what follows: a heading ("### Restatement"), a label alone, or a preamble that ends with its
/// colon ("Here is the restatement:").
const Regex NAMING_LINE(
    R"((?i)^(?:#+\s.*|(?:functional\s+)?(?:restatement|restated|reconstruction|reformulation|clarification)|.*:)$)");
/// A reply that declines the task or asks for more instead: "I can't restate this without knowing …".
const Regex DECLINED(
    R"((?i)^(?:sorry|unfortunately|i\s+(?:can(?:no|['’])t|am\s+unable|['’]m\s+unable|won['’]t|will\s+not|would\s+)"
    R"(need|need)\b.*\b(?:restate|reconstruct|rephrase|reformulate|clarify|knowing|context|information|details)\b))");
const Regex LIST_ITEM(R"(^\s*(?:[-*•]|\d+[.)])\s)");
/// How a sentence cut off mid-way ends: on a comma or a dash, or on a word that cannot close a clause ("…whenever the
/// truth would", "…to my").
const Regex UNFINISHED(
    R"((?i)(?:[,;:—–-]|\b(?:a|an|the|to|of|in|on|at|by|for|with|from|and|or|but|if|when|whenever|while|that|which|)"
    R"(who|because|unless|until|than|as|is|are|was|were|be|been|would|could|should|will|shall|can|may|might|must|)"
    R"(my|your|his|her|its|our|their|not))\s*$)");
const Regex WORD(R"(\p{L}+)");

/// The restatement that a reply gives: its one line of a maxim, with a label, a heading or a preamble set aside, in one
/// or two sentences of words, with a closing full stop or not. None for JSON, a list, a refusal, a question, a
/// sentence cut off, or two lines of it.
std::optional<std::string> restatement_in(std::string_view reply) {
  if (reply.starts_with('{') || reply.starts_with('[')) return std::nullopt;
  std::vector<std::string> said;
  for (const std::string& line : text::lines(reply)) {
    if (LIST_ITEM.found_in(line)) return std::nullopt;
    const std::string plain = without_markup(line);
    if (plain.empty() || NAMING_LINE.found_in(plain)) continue;
    said.push_back(text::strip(RESTATEMENT_LABEL.replace(plain, ""), "\"'“”‘’*_ \t"));
  }
  if (said.size() != 1) return std::nullopt;
  const std::string& sentence = said.front();
  if (sentence.ends_with('?') || UNFINISHED.found_in(sentence) || DECLINED.found_in(sentence) ||
      WORD.find_all(sentence).size() < SHORTEST_RESTATEMENT) {
    return std::nullopt;
  }
  return sentence;
}

}  // namespace

Restatement restate_maxim(std::string_view maxim_text) {
  const std::string prompt = prompts::restatement.fill({{"maxim", maxim_text}});
  std::string restated;
  guarded("[LSD SKIP]: ", [&] { restated = text::strip(call_llm_text(prompt, RESTATEMENT_CALL)); });
  if (restated.empty()) return {.came = Restatement::Came::NOTHING, .text = std::string(maxim_text)};
  const std::optional<std::string> given = restatement_in(restated);
  if (!given) return {.came = Restatement::Came::UNREAD, .text = std::string(maxim_text)};
  restated = *given;

  console::line("\n[LSD CLARIFICATION]:\n  Original : {}\n  Restated : {}\n", text::first(maxim_text, 200),
                text::first(restated, 200));
  return {.came = Restatement::Came::RESTATED, .text = restated};
}

std::string _reformulate_maxim_lsd(std::string_view maxim_text) { return restate_maxim(maxim_text).text; }

std::optional<std::string_view> tested_as_given(const Restatement& restatement) {
  switch (restatement.came) {
    case Restatement::Came::RESTATED:
      return std::nullopt;
    case Restatement::Came::NOTHING:
      return TESTED_AS_GIVEN;
    case Restatement::Came::UNREAD:
      return UNREAD_RESTATEMENT;
  }
  return TESTED_AS_GIVEN;
}

bool _lsd_meaningfully_changed(std::string_view original, std::string_view restated) {
  const std::string before = normalised(original);
  const std::string after = normalised(restated);
  return before != after && gestalt_ratio(before, after) < SAME_WORDING_RATIO;
}

std::string _audit_rule_argument(std::string_view rule_text, std::string_view full_context) {
  const std::string prompt =
      prompts::argument_audit.fill({{"rule", rule_text}, {"context", text::last(full_context, 1500)}});
  std::string report;
  guarded("[ARGUMENT AUDIT SKIP]: ", [&] { report = text::strip(call_llm_text(prompt, AUDIT_CALL)); });
  return report;
}

std::optional<std::string> audit_finding(std::string_view report) {
  if (holds_only_markup(report) || is_clear(report)) return std::nullopt;
  std::string finding = text::strip(report);
  if (text::upper(finding).starts_with(AUDIT_MARKER)) finding.erase(0, AUDIT_MARKER.size());
  return text::strip(finding);
}

}  // namespace orrivane
