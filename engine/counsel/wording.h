#pragma once

#include <string>
#include <string_view>

#include "support/text.h"

namespace orrivane {

/// A contributor's tag as a reader sees it: "Ann_Lee" becomes "Ann Lee".
inline std::string spoken_name(std::string_view tag) { return text::replace(tag, "_", " "); }

}  // namespace orrivane
