/*
 * Answers the commands that show reports on the graph, and one that asks the model for a maxim on
 * the graph's tensions. The display functions print to a stream in terminal colours, so _capture
 * runs them into a string and strips the colours before the text becomes a reply. show_report and
 * suggest_maxim build their text directly and do without it.
 */
#include <sstream>
#include <stdexcept>

#include "api/dialogue/command_line.h"
#include "api/dialogue/prompts.h"
#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/counsel/justification_report.h"
#include "support/regex.h"
#include "vantage_engine/ends_display.h"
#include "vantage_engine/ends_report.h"
#include "vantage_engine/registry_display.h"
#include "vantage_engine/tension_display.h"

namespace orrivane {

namespace {

// Matches colour and style sequences only, those that end in "m": "\x1b[1;31mHigh\x1b[0m" becomes
// "High".
const Regex COLOUR(R"(\x1b\[[0-9;]*m)");

/// What a printer writes, without its colours.
template <class Printer, class... Arguments>
std::string _capture(Printer print, Arguments&&... arguments) {
  std::ostringstream out;
  print(out, std::forward<Arguments>(arguments)...);
  return COLOUR.replace(out.str(), "");
}

}  // namespace

TurnResponse show_ends(const CommandLine& command) {
  const EndsReport report = get_ends_report(command.driver, acting_member(command.session));
  return command.reply(_capture(display_ends_report, report, is_organisation(command.session)));
}

TurnResponse show_tensions(const CommandLine& command) {
  return command.reply(_capture(display_tension_report, get_tension_report(command.driver)));
}

TurnResponse show_registry(const CommandLine& command) {
  // Stays empty for a person, so the printer can tell a personal graph from a contributor's view.
  // The view points into the session, which outlives the call.
  std::optional<std::string_view> member;
  if (is_organisation(command.session)) member = command.session.contributor_tag;
  return command.reply(_capture(display_registry, command.driver, member));
}

TurnResponse show_report(const CommandLine& command) {
  return command.reply(generate_mjr(command.driver, command.argument));
}

TurnResponse suggest_maxim(const CommandLine& command) {
  const TensionReport report = get_tension_report(command.driver);
  if (report.hot_nodes.empty())
    return command.reply("No cross-stakeholder tensions in graph. Seed a scenario or log concerns first.");
  // The first hot node is taken as the worst, so the choice rests on the order in which the report
  // lists them.
  const TensionHotNode& worst = report.hot_nodes.front();
  // Hot nodes can come without a contributor pair. The question marks then fill the prompt, as
  // front() on an empty list is undefined.
  const ContributorPair pair =
      report.contributor_pairs.empty() ? ContributorPair{"?", "?"} : report.contributor_pairs.front();
  const std::string prompt = prompts::web_tension_maxim.fill({
      {"first", pair.first},
      {"second", pair.second},
      {"pillar", display_label(worst.basal_end)},
      {"source", worst.source_node},
      {"source_member", worst.source_contrib},
      {"target", worst.target_node},
      {"target_member", worst.target_contrib},
      {"score", fmt::format("{:.4f}", worst.score)},
  });
  const std::string suggestion = text::strip(call_llm_text(prompt, {.max_tokens = 200}));
  if (suggestion.empty()) throw std::runtime_error("no response from the model");  // No empty quotation as a maxim.
  return command.reply(
      fmt::format("Suggested maxim:\n\n“{}”\n\nBring this to the Socratic dialogue or run /test to evaluate directly.",
                  suggestion));
}

}  // namespace orrivane
