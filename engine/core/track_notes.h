#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/core/track.h"

/// Keeps a person aware of which question is being answered: whether a maxim is permissible, or a rule rightful.
namespace orrivane {

/// Follows every verdict, and says what it leaves open.
std::string _track_scope_footnote(Track track);

/// A suggestion to switch, to append to a reply, when the answer is worded for the other track; else empty.
std::string _track_mismatch_note(std::string_view user_input, Track track);

/// An input asks for the other track when, stripped and in lower case, it is exactly one of these.
inline constexpr std::array<std::string_view, 8> SWITCH_SIGNALS{
    "switch",
    "switch track",
    "switch to individual",
    "switch to org",
    "switch to organization",
    "change track",
    "individual track",
    "org track",
};

}  // namespace orrivane
