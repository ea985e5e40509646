#include "engine/moral_test/triage.h"

#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
#include "engine/core/tables.h"
#include "engine/moral_test/prompts.h"
#include "engine/socratic/classification.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::array EPISTEMIC_KEYWORDS{
    "IF-THEN", "IF WE DEFINE", "NEW LAW", "NEW RULE", "WHAT IS THE DEFINITION", "CHANGE THE RULE", "AXIOM",
};

constexpr std::array INTENT_KEYWORDS{
    "SHOULD",           "OUGHT",       "MUST",        "WE NEED TO",        "ONE OUGHT",     "I BELIEVE",
    "THE EVIDENCE",     "IT IS WRONG", "IT IS RIGHT", "IS IT PERMISSIBLE", "IS IT ETHICAL", "CAN I JUSTIFY",
    "WHAT IF EVERYONE", "UNIVERSALIZ",
};

const ReplyCodes<Triage> VOTES{{Triage::INTENT, name_of(Triage::INTENT)},
                               {Triage::EPISTEMIC, name_of(Triage::EPISTEMIC)},
                               {Triage::CONTEXT, name_of(Triage::CONTEXT)}};

/// One word was asked for, after "CLASSIFICATION:": the vote is what the reply's lines of it give, or else its first
/// line, read as exactly one code. A hedge, a clause or two codes there are no vote, nor are two lines that give
/// different ones, nor a code beside another named elsewhere in the reply ("On a second reading … INTENT"). A reply
/// with no vote sends the line to the moral dialogue, which loses nothing.
std::optional<Triage> vote_in(std::string_view reply, std::string_view prompt) {
  constexpr std::string_view KEY = "CLASSIFICATION:";
  std::vector<std::string> votes =
      lists::map(unechoed(reply_places(reply, KEY), prompt, KEY), [](const ReplyPlace& place) { return place.value; });
  if (votes.empty()) {
    const std::vector<std::string> lines = text::lines(reply);
    const auto first = std::ranges::find_if(lines, [](const std::string& line) { return !text::is_blank(line); });
    if (first != lines.end()) votes.push_back(*first);
  }
  return VOTES.alone_in(VOTES.read_alike(votes), without_prompt_lines(reply, prompt)).code_or_none();
}

constexpr LlmOptions VOTE_CALL{
    .call_type_override = CallType::LIGHT, .max_tokens = 2048, .temperature = 0.0, .thinking = Thinking::NONE};

std::optional<Triage> by_keyword(std::string_view user_input) {
  const std::string said = text::upper(text::strip(user_input));
  if (text::contains_any(said, EPISTEMIC_KEYWORDS)) return Triage::EPISTEMIC;
  if (text::contains_any(said, INTENT_KEYWORDS)) return Triage::INTENT;
  if (is_small_talk(user_input)) return Triage::CONTEXT;
  return std::nullopt;
}

Triage by_vote(std::string_view user_input) try {
  const std::int64_t votes = ++_classifier_stats.gemini_calls;
  const std::string prompt = prompts::triage.fill({{"input", user_input}});
  const std::string reply = text::upper(text::strip(call_llm_text(prompt, VOTE_CALL)));
  console::line("[TRIAGE]: {} — session fallbacks: {}", reply, votes);
  return vote_in(reply, text::upper(prompt)).value_or(Triage::INTENT);
} catch (const std::exception& error) {
  ++_classifier_stats.gemini_errors;
  console::line("[TRIAGE]: LLM error ({}) — defaulting to INTENT", error.what());
  return Triage::INTENT;
}

}  // namespace

Triage triage_user_input(std::string_view user_input) {
  const std::optional<Triage> move = by_keyword(user_input);
  if (!move) return by_vote(user_input);
  ++_classifier_stats.keyword_hits;
  console::line("[TRIAGE]: {} (keyword)", *move);
  return *move;
}

}  // namespace orrivane
