#include "support/prompt.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "support/regex.h"

namespace orrivane {

std::string Prompt::fill(std::initializer_list<Slot> slots) const {
  static const Regex SLOT(R"(\{\{([a-z][a-z0-9_]*)\}\})");
  return SLOT.replace(source_, [&](const Match& match) {
    const auto* slot = std::ranges::find(slots, match[1], &Slot::name);
    if (slot == slots.end()) throw std::logic_error(fmt::format("prompt '{}' needs the slot '{}'", name_, match[1]));
    return std::string(slot->value);
  });
}

}  // namespace orrivane
