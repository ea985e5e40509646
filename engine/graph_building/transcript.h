#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace orrivane {

/// The explorer's conversations are between USER and EXPLORER; Think and Org Reflect between PERSON and PHILOSOPHER;
/// the guide chat between USER and ASSISTANT.
enum class Speaker { USER, EXPLORER, PERSON, PHILOSOPHER, ASSISTANT };
constexpr auto names_of(Speaker) { return std::array{"user", "explorer", "person", "philosopher", "assistant"}; }

struct TranscriptTurn {
  Speaker role = Speaker::USER;
  std::string content;
};
ORRIVANE_TO_JSON(TranscriptTurn, role, content)

/// Never throws: an unknown role reads as USER, and content of any kind as its text form.
void from_json(const Json& record, TranscriptTurn& turn);

/// A conversation, oldest turn first. Callers own it, and append the person's message before they ask for the reply.
using Transcript = std::vector<TranscriptTurn>;

/// What the model writes, on a line of its own, when it has heard enough. Replies come back with it left in.
inline constexpr std::string_view NARRATIVE_COMPLETE = "[NARRATIVE_COMPLETE]";

/// One "Label: content" line a turn. The `voices` are labelled by their role, and everyone else as `person`.
std::string transcript_text(const Transcript& transcript, std::initializer_list<Speaker> voices = {Speaker::EXPLORER},
                            std::string_view person = "Person");

}  // namespace orrivane
