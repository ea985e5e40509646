#pragma once

#include "support/vocabulary.h"

namespace orrivane {

/// Whose question a dialogue is about: a person's maxim or an organisation's rule. TEST is the individual track on a
/// sandbox graph.
enum class Track { INDIVIDUAL, ORGANIZATION, TEST };
constexpr auto names_of(Track) { return std::array{"individual", "organization", "test"}; }

}  // namespace orrivane
