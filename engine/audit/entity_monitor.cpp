/*
 * Scans one utterance with the model for named entities and offers each one that is neither
 * suppressed nor in the graph already. run_entity_monitor filters the mentions, offer holds the
 * dialogue for one of them, and an accepted mention goes on to _wire_threat_to_graph. The
 * suppressed set is shared by reference through the whole run, so a name refused with "never" is
 * also skipped if it comes up again later in the same scan.
 */
#include "engine/audit/entity_monitor.h"

#include "engine/audit/prompts.h"
#include "engine/audit/threat_wiring.h"
#include "engine/core/gateway.h"
#include "engine/socratic/answer.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Counted after stripping; an utterance of exactly 10 characters is still scanned.
constexpr std::size_t SHORTEST_UTTERANCE = 10;
// The inner width of the box. The top border has to match it: 13 characters up to the end of its
// title plus 41 dashes make 54.
constexpr std::size_t NOTE_WIDTH = 54;

std::vector<EntityMention> scan(std::string_view user_input) {
  Json reply = call_llm(prompts::entity_scan.fill({{"input", user_input}}),
                        {.max_tokens = 300, .temperature = 0.1, .thinking = Thinking::NONE});
  // The reply may come as text instead of parsed JSON; text that doesn't parse becomes null.
  if (reply.is_string()) reply = json::parse(reply.get<std::string>()).value_or(nullptr);

  std::vector<EntityMention> mentions;
  for (const Json& entity : json::list(reply, "entities")) {
    const std::string name = text::strip(json::text(entity, "name"));
    if (!name.empty()) mentions.push_back({name, json::text(entity, "type", "THREAT")});
  }
  return mentions;
}

void show_note(const EntityMention& mention) {
  const std::string type = text::lower(mention.type);
  // Chosen by the first letter of the lowercased type: "an actor", but "a threat".
  const char* article = text::contains("aeiou", text::first(type, 1)) ? "an" : "a";
  const auto row = [](const std::string& content) { console::line("  │{}│", text::pad_right(content, NOTE_WIDTH)); };
  console::line("\n  ┌─ GRAPH NOTE {}┐", text::repeat("─", 41));
  row(fmt::format("  '{}' came up but isn't in your graph.", mention.name));
  row(fmt::format("  Add as {} {} node? (y/e/n/never)", article, type));
  console::line("  └{}┘", text::repeat("─", NOTE_WIDTH));
}

// Takes the mention by value, because "e" changes its name before it is wired.
void offer(EntityMention mention, KuzuDriver& driver, SuppressedEntities& suppressed, std::string_view contributor_id) {
  show_note(mention);
  std::string answer;
  // "e" and "never" are this question's own; of the rest only a yes or a no answers it.
  for (bool asked = false;; asked = true) {
    if (asked) console::line("  Say y to add it, e to edit it first, n to let it go, or never to stop suggesting it.");
    // The end of input counts as "n", so the loop can't go on asking a closed terminal.
    answer = text::lower(text::strip(console::ask("  >>> ").value_or("n")));
    if (text::is_one_of(answer, {"e", "never"})) break;
    const Said heard = hear(answer, AnswerGate::YES_OR_NO).is;
    if (heard == Said::REFUSAL || heard == Said::CANCEL) return;
    if (heard == Said::CONSENT) break;
  }
  if (answer == "never") {
    // Stored in lower case because run_entity_monitor looks names up in lower case.
    suppressed.insert(text::lower(mention.name));
    _save_suppressed_entities(suppressed);
    console::line("  [NOTED]: '{}' will not be suggested again.", mention.name);
    return;
  }
  if (answer == "e") {
    const std::optional<std::string> edited = console::ask(fmt::format("  Name [{}]: ", mention.name));
    if (!edited) return;
    mention.name = text::or_else(text::strip(*edited), mention.name);
  }
  console::line("  [ENTITY MONITOR]: Consulting Gemini on wiring…");
  _wire_threat_to_graph(mention, driver, contributor_id);
}

}  // namespace

void run_entity_monitor(std::string_view user_input, KuzuDriver& driver, SuppressedEntities& suppressed,
                        std::string_view contributor_id) {
  if (text::length(text::strip(user_input)) < SHORTEST_UTTERANCE) return;
  for (const EntityMention& mention : scan(user_input)) {
    // Guarded for each mention, so a failure with one is printed and the next is still offered.
    // The set is consulted first, which spares a query for suppressed names.
    guarded(fmt::format("[ENTITY MONITOR]: Skipped '{}': ", mention.name), [&] {
      if (suppressed.contains(text::lower(mention.name)) || _entity_in_graph(mention.name, driver)) return;
      offer(mention, driver, suppressed, contributor_id);
    });
  }
}

}  // namespace orrivane
