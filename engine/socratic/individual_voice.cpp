/*
 * Puts the analyst's finding into words for the person. The move in the finding picks a prompt
 * template, the depth of the dialogue picks the tone, and the argument so far fills in the rest.
 * The model's text is used only if it passes a check after cleaning; otherwise a plain sentence is
 * built from the finding itself.
 */
#include "engine/socratic/individual_voice.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/core/prompt_blocks.h"
#include "engine/core/stand_in.h"
#include "engine/socratic/analyst_reply.h"
#include "engine/socratic/answer.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"

namespace orrivane {
namespace {

// Depth 7 still gets the first tone, 8 to 15 the second, and 16 or more the last.
std::string_view tone_at(std::int64_t depth) {
  if (depth < 8)
    return "Be warmly curious. Acknowledge what the person just said before pressing further. No irony yet.";
  if (depth < 16) {
    return "Be engaged and intellectually honest. When the person makes a sharp point, say so explicitly before "
           "pressing further. You may express genuine surprise when the argument is incisive.";
  }
  return "You are in full Socratic mode: curious, occasionally ironic, and honest about what you genuinely find "
         "difficult to counter. Use Engage in first person — speak from your own intellectual position. When the "
         "argument is strong, name it as such before pressing further.";
}

// A proposal without a candidate does not count as one. It then gets the question template, and
// the plain voice as its fallback.
bool proposes(const Phase2Finding& finding) { return finding.is(DialogueMove::PROPOSE) && !finding.candidate.empty(); }

const Prompt& prompt_for(const Phase2Finding& finding, std::string_view user_input) {
  if (proposes(finding)) return prompts::voice_propose;
  // A move that names no known value is treated as a question.
  switch (named<DialogueMove>(finding.move).value_or(DialogueMove::QUESTION)) {
    case DialogueMove::ARGUMENT:
      return prompts::voice_argument;
    case DialogueMove::ANALOGY:
      return prompts::voice_analogy;
    case DialogueMove::CONCESSION:
      return prompts::voice_concession;
    case DialogueMove::SCAFFOLD:
      return prompts::voice_scaffold;
    case DialogueMove::RATIFY:
      // Only consent, heard in the person's own words at the premise gate, counts as confirmed;
      // every other answer gets the template for an offered premise.
      return hear(user_input, AnswerGate::PREMISE).is == Said::CONSENT ? prompts::voice_premise_confirmed
                                                                       : prompts::voice_premise_offered;
    case DialogueMove::RECALL:
      return prompts::voice_recall;
    case DialogueMove::SUMMARY:
      return prompts::voice_summary;
    default:
      return prompts::voice_question;
  }
}

std::string fallback_voice(const Phase2Finding& finding, std::string_view settled) {
  if (proposes(finding)) {
    return fmt::format("{} The principle at stake: {}. Does that capture it?", finding.analysis, finding.candidate);
  }
  if (finding.is(DialogueMove::SUMMARY)) return fmt::format("Settled so far: {}. Where does that leave us?", settled);
  return analyst_reply::plain_voice(finding);
}

}  // namespace

std::string individual_voice(const Phase2Turn& turn, const Phase2Finding& finding, const ArgumentSoFar& argument) {
  const std::string path = prompt_parts::block("Argument path:\n", argument.trail, "");
  const std::string settled = text::or_else(argument.settled, "None confirmed yet.");
  const Prompt& form = prompt_for(finding, turn.user_input);
  // The same set of values is passed whichever template was chosen. The text for a first maxim is
  // filled in only while the turn has no previous candidate.
  const std::string prompt = form.fill({
      {"head", prompts::voice_head.fill({{"tone", tone_at(turn.depth())}, {"register", CCL_REGISTER}})},
      {"analysis", finding.analysis},
      {"candidate", finding.candidate},
      {"premise", finding.premise_text},
      {"recalled", finding.recalled_premise},
      {"path", path},
      {"trail", text::or_else(path, "No trail yet.")},
      {"settled", settled},
      {"context", argument.dialogue},
      {"input", turn.user_input},
      {"first_maxim", turn.previous_candidate().empty() ? prompts::voice_first_maxim.fill() : ""},
  });
  const std::string voice =
      strip_llm_artifacts(call_llm_text(prompt, {.max_tokens = 2000, .temperature = 0.6, .thinking = Thinking::LOW}));
  // The check sees the text after the artifacts are stripped, so a reply that was little else also
  // leads to the fallback.
  return analyst_reply::is_speakable(voice) ? voice
                                            : said_in_place({analyst_reply::VOICE, fallback_voice(finding, settled)});
}

}  // namespace orrivane
