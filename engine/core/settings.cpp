/*
 * Builds the engine's settings from one reading of the configuration. Each value passes through
 * `required`, which turns an absent key into a ConfigError, so a caller gets a full set or none.
 * Paths are then checked for being absolute, and the integer is brought into the range of int.
 */
#include "engine/core/settings.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "support/config.h"
#include "support/paths.h"

namespace orrivane {
namespace {

template <class Kind>
Kind required(const Config& config, std::optional<Kind> (Config::*read)(std::string_view) const, std::string_view key) {
  // The test is of the optional, not of what it holds: a flag that is false or an integer 0 is
  // present and is returned.
  if (std::optional<Kind> value = (config.*read)(key)) return std::move(*value);
  throw ConfigError(fmt::format("{} is missing from {}", key, orrivane_config_path().string()));
}

/// A graph's place. One taken from the working folder would be another graph at each start from elsewhere.
std::string graph_path_setting(const Config& config, std::string_view key) {
  std::string path = required(config, &Config::text, key);
  // Only the check uses the expanded path. What is returned still has its "~", so whoever opens
  // the graph has to expand it.
  if (!paths::expand_home(path).is_absolute()) {
    throw ConfigError(
        fmt::format("{} in {} must be a full path or begin with ~/", key, orrivane_config_path().string()));
  }
  return path;
}

int within_int(std::int64_t value) {
  using Limits = std::numeric_limits<int>;
  // Clamped before the cast: with a 32-bit int, 3000000000 becomes 2147483647 and not some
  // negative number.
  return static_cast<int>(std::clamp<std::int64_t>(value, Limits::min(), Limits::max()));
}

}  // namespace

EngineSettings engine_settings() {
  const Config config = orrivane_config();
  return {
      .kuzu_db_individual = graph_path_setting(config, "KUZU_DB_INDIVIDUAL"),
      .kuzu_db_org = graph_path_setting(config, "KUZU_DB_ORG"),
      .kuzu_db_test = graph_path_setting(config, "KUZU_DB_TEST"),
      .e1_max_exchanges = within_int(required(config, &Config::integer, "E1_MAX_EXCHANGES")),
      .orrivane_debug = required(config, &Config::flag, "ORRIVANE_DEBUG"),
      .physics_echo = required(config, &Config::flag, "PHYSICS_ECHO"),
  };
}

}  // namespace orrivane
