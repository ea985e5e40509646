#pragma once

#include <string>

namespace orrivane {

/// What the engine needs of `orrivane_config`, under the same names in upper case. None has a default.
struct EngineSettings {
  /// The terminal program's graphs, as written: a path may begin with "~".
  std::string kuzu_db_individual;
  std::string kuzu_db_org;
  std::string kuzu_db_test;
  int e1_max_exchanges = 0;
  bool orrivane_debug = false;
  bool physics_echo = false;
};

/// Cheap, and safe from many threads. Throws ConfigError when a setting is missing or of the wrong kind, which it
/// can't once `initialize_engine` has returned.
EngineSettings engine_settings();

}  // namespace orrivane
