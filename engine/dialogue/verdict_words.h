#pragma once

#include <string>
#include <string_view>

#include "engine/core/track.h"

namespace orrivane {

/// How a verdict code is put to a person. Any track but the organisation's has the individual wording.

/// Ends an organisation's search for an alternative. No test gives it, so it is no `Verdict`.
inline constexpr std::string_view RIGHTS_CONFLICT = "RIGHTS_CONFLICT";

/// The code itself when the track has no label for it.
std::string _verdict_display_label(std::string_view decision, Track track);

/// The sentence that opens the reply, and a blank line. Empty for an approval.
std::string _verdict_prefix(std::string_view decision, Track track);

/// What a conversation keeps of a verdict, as a line without a speaker.
std::string determination_line(std::string_view decision, Track track, std::string_view maxim);

}  // namespace orrivane
