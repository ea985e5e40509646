#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph_store/driver.h"

namespace orrivane {

struct RegistryEntry {
  std::string maxim;
  std::string verdict;  ///< The point's status, which an assessed option lacks.
  double ie_score = 0.0;
  std::optional<double> perspectival_ie;
  std::string contributor;
  std::int64_t ts = 0;
  std::string breakdown;  ///< JSON text.
};

/// The 50 newest tests, newest first and each once. An empty `contributor` means everyone's. A failed read is printed
/// and gives none.
std::vector<RegistryEntry> get_maxim_registry(KuzuDriver& driver, std::string_view contributor = "");

}  // namespace orrivane
