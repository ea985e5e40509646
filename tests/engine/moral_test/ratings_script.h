#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/json.h"

namespace orrivane::test {

/// Words by which each prompt of a moral test is known.
inline constexpr auto FRAME_PROMPT = "THE TOOLBOX TEST";
inline constexpr auto RATING_PROMPT = "VALID IDS (use exactly)";
inline constexpr auto ECHO_PROMPT = "WHAT THE CASCADE FOUND";

/// A model's reply that gives these ids these severities.
inline Json ratings(const std::vector<std::pair<std::string, Json>>& severities) {
  Json impacts = Json::array();
  for (const auto& [id, severity] : severities) impacts.push_back({{"id", id}, {"severity", severity}});
  return {{"impacts", impacts}};
}

inline Json justice(const std::string& severity) { return ratings({{"ROOT_JUSTICE", severity}}); }

}  // namespace orrivane::test
