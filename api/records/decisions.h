#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

/// What the decide log says about how a person chooses. Each of these throws when the log is malformed.
namespace orrivane {

/// The log's last 20 entries, oldest first.
std::vector<Json> recent_decisions(std::string_view db_path);

/// The option that an entry's `chosen` names, or null. It points into `entry`.
const Json* chosen_option(const Json& entry);

/// From 0 to 1, to 4 places: how much more incoherent the recent choices were than the best options on offer, each
/// fading with a half-life of 69 days.
double calculate_decide_divergence(std::string_view db_path);

/// That score as a phrase that goes on from "This person". Empty when no choice is recorded.
std::string _decide_divergence_label(std::string_view db_path);

}  // namespace orrivane
