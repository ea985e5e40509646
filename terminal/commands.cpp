#include "terminal/commands.h"

#include "engine/dialogue/waiting.h"
#include "engine/socratic/answer.h"
#include "support/console.h"
#include "support/text.h"
#include "terminal/collective_commands.h"
#include "terminal/comparison_mode.h"
#include "terminal/dialogue_commands.h"
#include "terminal/explorer_gates.h"
#include "terminal/graph_commands.h"
#include "terminal/mediation_command.h"
#include "terminal/test_command.h"

namespace orrivane {
namespace {

struct Command {
  std::string_view word;
  void (*run)(Conversation&, const std::string& argument);
  std::optional<Track> only_on;
};

constexpr Command COMMANDS[]{
    {"/registry", registry_command},
    {"/report", report_command},
    {"/mediate", mediate_command, Track::ORGANIZATION},
    {"/start", start_command, Track::INDIVIDUAL},
    {"/propose", propose_command, Track::ORGANIZATION},
    {"/assess", assess_command, Track::ORGANIZATION},
    {"/context", context_command, Track::ORGANIZATION},
    {"/tensions", tensions_command},
    {"/myends", myends_command},
    {"/graph", graph_command},
    {"/collective", collective_command},
    {"/project", project_command},
    {"/complete", complete_command},
    {"/explore", explore_command},
    {"/suggest", suggest_command},
    {"/sync", sync_command},
    {"/geometry", geometry_command},
    {"/candidates", candidates_command},
    {"/help", help_command},
    {"/summary", summary_command},
    {"/premises", premises_command},
};

/// Says what leaving drops of what waits for the person's answer in the dialogue: a premise, a candidate, a rule, or a
/// maxim to test again. None of it was tested, and none is kept for the next start.
void say_what_leaving_the_dialogue_drops(const Json& state) {
  const std::optional<Waiting> waiting = what_waits(state);
  if (!waiting || waiting->candidate.empty()) return;
  const std::string candidate = text::shorten(waiting->candidate, 120, "…");
  switch (waiting->gate) {
    case Awaiting::PREMISE:
      console::line("[*] Leaving drops the premise offered as settled: “{}”; it was not settled.", candidate);
      break;
    case Awaiting::RATING_AGAIN:
      console::line("[*] Leaving drops “{}”, which waited to be tested again; it was not tested.", candidate);
      break;
    default:
      console::line("[*] Leaving drops “{}”, which waited for your answer; it was not tested.", candidate);
  }
}

/// In a review or a comparison, "exit" leaves only that.
GateOutcome leave_on(std::string_view word, const Conversation& conversation) {
  const Json& state = conversation.dialogue_state;
  if (word == "exit" && (json::truthy(state, "in_e2_seeding") || json::truthy(state, "in_comparison_mode")))
    return GateOutcome::PASS;
  if (!text::is_one_of(word, {"exit", "quit", "q"})) return GateOutcome::PASS;
  say_what_leaving_drops(conversation);
  say_what_leaving_a_comparison_drops(state);
  say_what_leaving_the_dialogue_drops(state);
  return GateOutcome::LEAVE;
}

/// Runs a command to its end. The end of input at one of its questions ends only the command, as its failure: the
/// person is back at the prompt, where the end of input leaves.
template <class Run>
GateOutcome to_its_end(std::string_view word, Run&& run) {
  try {
    return std::forward<Run>(run)();
  } catch (const EndOfInput& closed) {
    console::line("[*] {} stopped: {}.", word, closed.what());
    return GateOutcome::END_TURN;
  }
}

}  // namespace

GateOutcome slash_commands(Conversation& conversation, Turn& turn) {
  if (!turn.raw_msg.starts_with('/')) return GateOutcome::PASS;
  const std::string typed = text::words(turn.raw_msg).front();
  const std::string word = text::lower(typed);
  if (word == "/test") return to_its_end(word, [&] { return test_command(conversation, turn); });
  const Command* command = std::ranges::find(COMMANDS, word, &Command::word);
  if (command == std::end(COMMANDS)) return leave_on(word.substr(1), conversation);

  if (command->only_on && command->only_on != conversation.orrivane_mode) {
    console::line("[*] {} is only available in {} mode.", word, text::capitalize(name_of(*command->only_on)));
    return GateOutcome::END_TURN;
  }
  return to_its_end(word, [&] {
    command->run(conversation, text::strip(turn.raw_msg.substr(typed.size())));
    return GateOutcome::END_TURN;
  });
}

GateOutcome plain_words(Conversation& conversation, Turn& turn) {
  const std::string word = command_word(turn.raw_msg);
  if (word != "clear") return leave_on(word, conversation);
  conversation.context_buffer.clear();
  withdraw_premise(conversation.dialogue_state);  // Offered in the words just purged.
  console::line("[*] SYSTEM: Dialogue context purged.");
  return GateOutcome::END_TURN;
}

}  // namespace orrivane
