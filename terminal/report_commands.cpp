/*
 * Answers the commands that read the graph behind `conversation.driver` and print what they find.
 * The handlers share one signature, so those that take no argument leave it unnamed. Displays that
 * write to a stream go through `show`; the graph view and the suggestion use `guarded` directly,
 * because they print as they go.
 */
#include <sstream>
#include <stdexcept>

#include "engine/core/ends.h"
#include "engine/core/gateway.h"
#include "engine/counsel/justification_report.h"
#include "support/guarded.h"
#include "support/text.h"
#include "terminal/graph_commands.h"
#include "terminal/graph_server.h"
#include "terminal/prompts.h"
#include "vantage_engine/ends_display.h"
#include "vantage_engine/registry_display.h"
#include "vantage_engine/tension_display.h"

namespace orrivane {
namespace {

// Collects the whole display before writing any of it, so one that throws halfway leaves only the
// error on the console, not half a table.
void show(std::string_view error_tag, const std::function<void(std::ostream&)>& display) {
  guarded(error_tag, [&] {
    std::ostringstream out;
    display(out);
    console::write(out.str());
  });
}

// Needs at least one hot node, since `front()` on an empty list is undefined; `suggest_command`
// checks this first. The contributor pairs may be empty even then, and placeholders fill their
// slots.
std::string suggestion_prompt(const TensionReport& report) {
  const TensionHotNode& worst = report.hot_nodes.front();
  const ContributorPair pair =
      report.contributor_pairs.empty() ? ContributorPair{"?", "None"} : report.contributor_pairs.front();
  return prompts::suggest.fill({
      {"first", pair.first},
      {"second", pair.second},
      {"pillar", display_label(worst.basal_end)},
      {"source", worst.source_node},
      {"source_member", worst.source_contrib},
      {"target", worst.target_node},
      {"target_member", worst.target_contrib},
      {"score", fmt::format("{:.4f}", worst.score)},
  });
}

}  // namespace

void registry_command(Conversation& conversation, const std::string&) {
  // Stays empty outside an organisation, so no member is passed on. Inside one it only borrows
  // `contributor_tag`, which is enough because `show` runs the display before returning.
  std::optional<std::string_view> member;
  if (conversation.is_organisation()) member = conversation.contributor_tag;
  show("[REGISTRY ERROR]: ", [&](std::ostream& out) { display_registry(out, conversation.driver, member); });
}

void report_command(Conversation& conversation, const std::string& argument) {
  console::line(generate_mjr(conversation.driver, argument));
}

void tensions_command(Conversation& conversation, const std::string&) {
  show("[TENSION ERROR]: ",
       [&](std::ostream& out) { display_tension_report(out, get_tension_report(conversation.driver)); });
}

void myends_command(Conversation& conversation, const std::string&) {
  show("[MYENDS ERROR]: ", [&](std::ostream& out) {
    display_ends_report(out, get_ends_report(conversation.driver, conversation.member()),
                        conversation.is_organisation());
  });
}

void graph_command(Conversation& conversation, const std::string&) {
  guarded("[GRAPH ERROR]: ", [&] {
    // The conversation keeps the server, so a repeated command prints the address again without a
    // second launch. If the launch throws, nothing is stored and the next command tries anew.
    if (!conversation.graph_server)
      conversation.graph_server = graph_server::launch(conversation.driver, /*open_browser=*/true);
    console::line("[GRAPH]: Visualization running at {}", conversation.graph_server->url());
    console::line("[GRAPH]: Press Ctrl-C or close the terminal to stop the server.");
  });
}

void suggest_command(Conversation& conversation, const std::string&) {
  guarded("[SUGGEST ERROR]: ", [&] {
    const TensionReport report = get_tension_report(conversation.driver);
    if (report.hot_nodes.empty()) {
      return console::line("[*] No cross-stakeholder tensions in graph. Seed a scenario or log concerns first.");
    }
    console::line("\n[*] Consulting graph for maxim suggestion...");
    const std::string maxim = text::strip(call_llm_text(suggestion_prompt(report), {.max_tokens = 200}));
    // Thrown to reach the surrounding `guarded`, so an empty or blank reply is reported under the
    // same tag as a failed call.
    if (maxim.empty()) throw std::runtime_error("no suggestion came back from the model");
    console::line("\n  Suggested maxim:\n  “{}”", maxim);
    console::line("\n  [Bring this to the Socratic path or run /test to evaluate directly]\n");
  });
}

}  // namespace orrivane
