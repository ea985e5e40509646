/*
 * Runs a slash command by looking its first word up in a table and calling the function of that
 * row. Whatever a command throws becomes its reply, behind the row's tag.
 */
#include "api/dialogue/commands.h"

#include "api/core/graphs.h"
#include "api/dialogue/command_line.h"
#include "api/dialogue/prompts.h"
#include "engine/dialogue/guide.h"

namespace orrivane {

namespace {

TurnResponse point_to_explorer(const CommandLine& command) {
  return command.reply("Switch to the Explorer tab to enter the Socratic Explorer.");
}

// If the guide can't answer, the person still gets the list of commands, along with the reason.
TurnResponse give_help(const CommandLine& command) try {
  const Prompt& prompt = command.argument.empty() ? prompts::web_help_greeting : prompts::web_help_question;
  return command.reply(answer_from_guide(prompt, command.argument));
} catch (const std::exception& error) {
  return command.reply(prompts::web_command_list.fill({{"reason", error.what()}}));
}

struct CommandRow {
  std::string_view word;
  TurnResponse (*run)(const CommandLine&);
  std::string_view error_tag;
};

// An empty tag shows the error's message with nothing before it.
constexpr CommandRow COMMANDS[]{
    {"/myends", show_ends, "[MYENDS ERROR]: "},
    {"/tensions", show_tensions, "[TENSIONS ERROR]: "},
    {"/registry", show_registry, "[REGISTRY ERROR]: "},
    {"/suggest", suggest_maxim, "[SUGGEST ERROR]: "},
    {"/accept", review_attributed_ends, "[REVIEW ERROR]: "},
    {"/contest", review_attributed_ends, "[REVIEW ERROR]: "},
    {"/audit", audit_missing_ends, "[AUDIT ERROR]: "},
    {"/report", show_report, "[REPORT ERROR]: "},
    {"/test", test_directly, "[TEST ERROR]: "},
    {"/search", search_the_web, "[SEARCH ERROR]: "},
    {"/graph-context", set_graph_context, ""},
    {"/explore", point_to_explorer, ""},
    {"/help", give_help, ""},
};

}  // namespace

TurnResponse _process_command(OrrivaneSession& session, std::string_view raw_input, bool skip_lsd_confirm) {
  // The input must hold at least one word. The word is kept as typed, because the argument is
  // found by looking for it in the raw input: "/Search Robin Hood" gives the word "/search" and
  // the argument "Robin Hood".
  const std::string word = text::words(raw_input).at(0);
  // This pointer keeps the driver alive while the command holds a mere reference to it.
  const std::shared_ptr<KuzuDriver> driver = driver_of(session);
  const CommandLine command{session, *driver, text::lower(word), text::strip(text::after(raw_input, word)),
                            skip_lsd_confirm};

  // The whole word must match, so "/tests" does not run "/test".
  const auto* const row = std::ranges::find(COMMANDS, command.word, &CommandRow::word);
  if (row == std::end(COMMANDS))
    return command.reply("Unknown command: " + command.word + ". Type /help to see available commands.");
  try {
    return row->run(command);
  } catch (const std::exception& error) {
    return command.reply(fmt::format("{}{}", row->error_tag, error.what()));
  }
}

}  // namespace orrivane
