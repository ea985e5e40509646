#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "graph_store/driver.h"

namespace orrivane {

/// Writes the registry in colour. Without a contributor it is a person's history. With one it is the organisation's and
/// names each proposer: that member's rules, or everyone's when the tag is empty.
void display_registry(std::ostream& out, KuzuDriver& driver,
                      std::optional<std::string_view> contributor = std::nullopt);

}  // namespace orrivane
