/*
 * Converts conversation turns from JSON and renders them as labelled lines for prompts.
 */
#include "engine/graph_building/transcript.h"

#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

void from_json(const Json& record, TranscriptTurn& turn) {
  // An unrecognised role falls back to USER, so one odd record does not lose the conversation.
  turn.role = named<Speaker>(json::text(record, "role")).value_or(Speaker::USER);
  turn.content = json::has(record, "content") ? json::plain_text(json::at(record, "content")) : "";
}

std::string transcript_text(const Transcript& transcript, std::initializer_list<Speaker> voices,
                            std::string_view person) {
  const auto line = [&](const TranscriptTurn& turn) {
    // A role outside `voices` takes the person's label. By default an EXPLORER turn "Hi" reads
    // "Explorer: Hi", and a PERSON or PHILOSOPHER turn reads "Person: Hi".
    const bool is_voice = lists::contains(voices, turn.role);
    return fmt::format("{}: {}", is_voice ? text::capitalize(name_of(turn.role)) : std::string(person), turn.content);
  };
  return text::join(lists::map(transcript, line), "\n");
}

}  // namespace orrivane
