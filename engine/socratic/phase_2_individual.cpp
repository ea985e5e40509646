/*
 * Runs one turn of the dialogue toward a person's own maxim. A ratification ends the turn before
 * any model is called; otherwise the analyst's reply is read into a finding, which also extends
 * the stored trail, and the voice then puts the chosen move into words. The trail is read before
 * the analyst call and, if there was one already, again after it, so the order of these steps
 * matters. An exception from the analyst call onward ends in a salvaged finding, so that a record
 * is still returned.
 */
#include "engine/socratic/phase_2_individual.h"

#include "engine/core/gateway.h"
#include "engine/core/prompt_blocks.h"
#include "engine/socratic/analyst_reply.h"
#include "engine/socratic/individual_voice.h"
#include "engine/socratic/prompt_parts.h"
#include "engine/socratic/prompts.h"

namespace orrivane {
namespace {

using analyst_reply::field;
using prompt_parts::block;

const ShortcutWording SHORTCUT{
    .subject = "principle",
    .test_now = {"proceed to phase 3", "proceed to phase three", "go to phase 3", "let's test it", "lets test it",
                 "let's test it now", "test it now", "test it", "let us test it", "run the test", "run the test now",
                 "test the maxim", "advance to phase 3"},
    .line_markers = {"ought not", "ought to", "should not", "a private entity"},
};

// These must stay in lower case, as must_propose lowers the input before it looks for them. A
// phrase may stand anywhere in the line: "So how can we name this?" is a match.
constexpr std::array PROPOSE_TRIGGERS{
    "isolate the maxim",   "name the maxim",    "state the maxim",      "isolate the principle", "name the principle",
    "state the principle", "what is the maxim", "what's the maxim",     "propose a maxim",       "formulate the maxim",
    "let's propose",       "underlying maxim",  "underlying principle", "attempt to isolate",    "attempt to name",
    "should we propose",   "can we name"};

/// The person asks for the maxim, or the dialogue has gone on long enough without one.
bool must_propose(const Phase2Turn& turn) {
  // A trigger phrase works at any depth. Without one, a dialogue at depth 6 must propose if it has
  // no candidate, but not if one was put before.
  return text::contains_any(text::lower(turn.user_input), PROPOSE_TRIGGERS) ||
         (turn.depth() >= 6 && turn.previous_candidate().empty());
}

// The trail is read from the stored facts at the moment of the call, so a second call after
// interpret includes this turn's entry.
ArgumentSoFar argument_so_far(const Phase2Turn& turn) {
  return {.dialogue = text::last(turn.full_context, 3500),
          .trail = prompt_parts::numbered(json::texts(turn.stored_facts, "argument_trail")),
          .settled = prompt_parts::bulleted("  - ", json::texts(turn.stored_facts, "settled_premises"))};
}

std::string analyst_prompt(const Phase2Turn& turn, const ArgumentSoFar& argument) {
  const Phase2Options& options = turn.options;
  return prompts::analyst_individual.fill({
      {"orientation", SYSTEM_ORIENTATION_BLOCK},
      {"situation", block("", options.situation_brief, "\n\n")},
      {"override", must_propose(turn) ? prompts::analyst_override.fill() : ""},
      {"trail", block(prompts::analyst_trail, argument.trail)},
      {"settled", block(prompts::analyst_settled, argument.settled)},
      {"search", block(prompts::analyst_search, options.search_context)},
      {"brief", block("", options.personal_brief, "\n\n")},
      {"personal_context", block(prompts::personal_context, options.personal_context)},
      {"context", argument.dialogue},
      {"input", turn.user_input},
      {"depth", std::to_string(turn.depth())},
      {"previous", text::or_else(turn.previous_candidate(), "None yet")},
  });
}

/// When this throws, `finding` and the stored trail keep what was read before.
void interpret(const Phase2Turn& turn, const Json& reply, Phase2Finding& finding) {
  // This replaces the whole finding, so it must come before the lines that add to it.
  finding = analyst_reply::read(turn, reply);
  // A premise is taken only with the move it belongs to; one that comes with another move is
  // ignored.
  if (finding.is(DialogueMove::RATIFY)) finding.premise_text = field(reply, "premise_text");
  if (finding.is(DialogueMove::RECALL)) finding.recalled_premise = field(reply, "recalled_premise");
  finding.provisional_note = field(reply, "provisional_note");
  finding.voice_response = field(reply, "voice_response");
  analyst_reply::extend_trail(turn, reply, finding.analysis);
  finding.candidate = analyst_reply::real_candidate(finding.candidate);
  // Printed last, so that the candidate shown is the one that real_candidate let through.
  analyst_reply::print_move(finding);
}

}  // namespace

Phase2Result extract_phase_2_individual(const Phase2Turn& turn) {
  if (const auto ratified = ratification_shortcut(turn, SHORTCUT)) return *ratified;

  // This must be read before interpret, which may start the trail. In a dialogue's first turn it
  // is false, and the voice gets `before`.
  const bool had_trail = json::at(turn.stored_facts, "argument_trail").is_array();
  const ArgumentSoFar before = argument_so_far(turn);
  const std::string prompt = analyst_prompt(turn, before);
  // Declared outside the try so that salvage gets whatever was reached: a null output if the call
  // threw, or a filled finding if the voice did.
  Json raw_output;
  Phase2Finding finding;
  try {
    raw_output = call_llm(prompt, {.max_tokens = 8192, .temperature = 0.3});
    // A failed call returns here, before anything is added to the trail.
    if (const auto failed = circuit_breaker(turn, raw_output)) return *failed;
    interpret(turn, analyst_reply::parse(raw_output), finding);
    // The entry that starts a trail is no path yet, so the voice isn't shown it.
    finding.voice_response = individual_voice(turn, finding, had_trail ? argument_so_far(turn) : before);
  } catch (const std::exception& error) {
    finding = analyst_reply::salvage(turn, raw_output, finding, error.what());
  }
  return full_phase_2_record(turn, finding);
}

}  // namespace orrivane
