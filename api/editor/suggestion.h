#pragma once

#include <string_view>
#include <vector>

#include "api/editor/edges.h"

namespace orrivane {

/// The basal ends that the model thinks a Leaf furthers, all with one weight. It is steered away from ends that carry
/// much already. Empty when the model gave no usable answer: no end is then put forward in its place. Writes nothing.
std::vector<ConnectionItem> suggest_wiring(KuzuDriver& driver, std::string_view name, std::string_view description);

}  // namespace orrivane
