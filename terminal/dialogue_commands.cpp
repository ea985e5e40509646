/*
 * Opens a dialogue from a typed command, and answers the commands that sum up its argument, list
 * its settled premises or explain the program. Both openers take the same path: turn away while an
 * explorer holds the turns, obtain a text, enter the dialogue, then have the model put the first
 * question. Entering comes before asking because the question is built from the context and brief
 * that entering prepares. The summary and the premises are read from `stored_data` in the dialogue
 * state.
 */
#include "terminal/dialogue_commands.h"

#include "engine/briefs/personal_brief.h"
#include "engine/briefs/situation_brief.h"
#include "engine/core/gateway.h"
#include "engine/dialogue/guide.h"
#include "engine/dialogue/progress.h"
#include "engine/organisation/readiness.h"
#include "engine/socratic/phase_1.h"
#include "support/guarded.h"
#include "support/text.h"
#include "terminal/comparison_mode.h"
#include "terminal/explorer_gates.h"
#include "terminal/phases.h"
#include "terminal/prompts.h"

namespace orrivane {
namespace {

/// The inline text, or what the person composes when that is too short. Empty when they cancel. Throws EndOfInput.
std::string opening_text(const std::string& inline_text, std::string_view header) {
  // Text of ten characters or more skips the composer: "lie to Ann" is ten and passes, "lie to Al"
  // is nine and opens it. The shorter text is not carried into the composed lines.
  if (text::length(inline_text) >= 10) return inline_text;
  console::line("\n  [COMPOSE]: {}\n  Paste freely — each line is captured individually.", header);
  console::line("  Type  .send    on a new line to submit.\n  Type  .cancel  to abort.\n");
  std::vector<std::string> lines;
  while (true) {
    const std::string line = console::ask_line("  > ");  // The end of input stops the command, sending nothing.
    // Clearing the lines lets a cancel and a `.send` with nothing typed end alike: an empty
    // result, which the callers take as a reason to stop.
    if (text::lower(line) == ".cancel") lines.clear();
    if (text::is_one_of(text::lower(line), {".send", ".cancel"})) break;
    if (!line.empty()) lines.push_back(line);
  }
  if (lines.empty()) console::line("  [COMPOSE]: Cancelled.");
  return text::join(lines, " ");
}

// The opening goes into `full_context` at once, since the first question is asked with it. A
// running comparison is ended before the new situation opens.
void enter_dialogue(Conversation& conversation, const std::string& opening) {
  conversation.context_buffer.push_back("Person: " + opening);
  conversation.refresh_context();
  leave_comparison(conversation.dialogue_state);
  open_new_situation(conversation.dialogue_state);
  conversation.dialogue_state["in_maxim_discovery"] = true;
  // A brief already held is reused by later dialogues, so a repeated command does not generate it
  // again.
  if (conversation.personal_brief) return;
  conversation.personal_brief = conversation.member().empty()
                                    ? generate_personal_brief(&conversation.driver)
                                    : generate_persona_brief(&conversation.driver, conversation.member());
}

/// Those whom a rule could affect; nothing, with the reasons shown, when there is nobody.
std::optional<std::vector<std::string>> others_in_graph(Conversation& conversation) {
  // Only an empty `other_agents` stops the proposal; gaps listed in `missing` do not block it when
  // somebody else is there.
  const OrgGraphAudit audit = audit_org_graph_completeness(conversation.driver, conversation.contributor_tag);
  if (audit.other_agents.empty()) {
    const std::string notice = fmt::format(
        "Orrivane: The graph is not yet ready to run this dialogue.\n\n  • {}\n\nYou can add the missing information "
        "via "
        "the Explorer (type '/explore') or directly in the graph screen.",
        text::join(audit.missing, "\n  • "));
    console::line("\n{}\n", notice);
    conversation.context_buffer.push_back(notice);
    return std::nullopt;
  }
  return audit.other_agents;
}

void ask_opening_question(Conversation& conversation, const std::string& opening, std::string_view tag,
                          std::string_view fallback) {
  console::line("\n[{}]: Classifier bypassed — routing directly to Phase 1 Socratic...", tag);
  guarded(fmt::format("[{} ERROR]: ", tag), [&] {
    const Track track = conversation.orrivane_mode;
    const Json result = open_moral_dialogue(
        conversation.full_context, opening,
        {.orrivane_mode = track,
         .personal_brief = conversation.personal_brief.value_or(""),
         .situation_brief = generate_graph_situation_brief(&conversation.driver, track).value_or("")});
    // The phase moves only after the model call has returned, so an exception there leaves the
    // phase as it was and records no question.
    enter_phase(conversation.dialogue_state, 2);
    const std::string line = "Socratic Partner > " + json::text(result, "voice_response", fallback);
    console::line("\n{0:-<60}\n{1}\n{0:-<60}", "", line);
    conversation.context_buffer.push_back(line);
  });
}

std::vector<std::string> stored_texts(const Conversation& conversation, std::string_view key) {
  return json::texts(json::at(conversation.dialogue_state, "stored_data"), key);
}

}  // namespace

void start_command(Conversation& conversation, const std::string& argument) {
  if (explorer_holds_the_turns(conversation)) return;
  const std::string situation = opening_text(argument, "Describe your situation.");
  if (situation.empty()) return;
  enter_dialogue(conversation, situation);
  ask_opening_question(conversation, situation, "START", "What is the specific action you are considering?");
}

void propose_command(Conversation& conversation, const std::string& argument) {
  if (explorer_holds_the_turns(conversation)) return;
  const std::string proposal = opening_text(argument, "Enter proposal text.");
  if (proposal.empty()) return;
  // A rule that nobody else's ends could meet starts no dialogue, and the next line is free to be anything.
  const std::optional<std::vector<std::string>> others = others_in_graph(conversation);
  if (!others) return;
  enter_dialogue(conversation, proposal);
  // Filled after `enter_dialogue`, so that the slots belong to the situation it has just opened;
  // `others` holds a value here because of the return above.
  fill_known_slots(conversation, *others);
  ask_opening_question(conversation, proposal, "PROPOSE", "What is the specific rule you are proposing?");
}

void summary_command(Conversation& conversation, const std::string&) {
  const std::vector<std::string> premises = stored_texts(conversation, "settled_premises");
  std::vector<std::string> trail = stored_texts(conversation, "argument_trail");
  if (premises.empty() && trail.empty()) return console::line("  [No argument in progress to summarise.]");
  for (std::size_t index = 0; index < trail.size(); ++index)
    trail[index] = fmt::format("{}. {}", index + 1, trail[index]);

  const std::string prompt = prompts::summary.fill({
      {"premises", premises.empty() ? "None confirmed yet." : "- " + text::join(premises, "\n- ")},
      {"trail", text::or_else(text::join(trail, "\n"), "No trail yet.")},
      {"context", text::last(conversation.full_context, 3000)},
  });
  console::line("\n{:─<60}", "");
  // Stripping first makes a reply of nothing but whitespace count as no response. The summary is
  // only printed and does not enter the context buffer.
  const std::string summary =
      text::strip(call_llm_text(prompt, {.max_tokens = 800, .temperature = 0.3, .thinking = Thinking::LOW}));
  console::line(summary.empty() ? "[LLM ERROR]: no response from the model" : summary);
  console::line("{:─<60}\n", "");
}

void premises_command(Conversation& conversation, const std::string& argument) {
  // Only the first word counts, whatever its case: "ON please" switches the display on, while
  // "only" lists the premises.
  const std::string choice = text::lower(text::before(argument, " "));
  if (choice == "on" || choice == "off") {
    conversation.dialogue_state["show_premises"] = choice == "on";
    return console::line("  [Settled premises: {}]", choice == "on" ? "visible after each response" : "hidden");
  }
  const std::vector<std::string> premises = stored_texts(conversation, "settled_premises");
  if (premises.empty()) return console::line("  [No premises settled yet]");
  console::line("\n  Settled premises:\n    · {}", text::join(premises, "\n    · "));
}

// The handler covers the whole body, so a failure while answering from the guide falls back to
// fixed help for the current track, followed by the reason. Parameters stay in scope in the
// handler of a function try block, but locals of the body such as `prompt` do not.
void help_command(Conversation& conversation, const std::string& argument) try {
  const Prompt& prompt = argument.empty() ? prompts::help_orientation : prompts::help_question;
  console::line("\n{}\n", answer_from_guide(prompt, argument));
} catch (const std::exception& error) {
  const Prompt& own_commands = conversation.is_organisation() ? prompts::help_organisation : prompts::help_individual;
  console::line(prompts::help_fixed.fill({{"track_commands", own_commands.fill()}}));
  console::line("[Guide unavailable: {}]", error.what());
}

}  // namespace orrivane
