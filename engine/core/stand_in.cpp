/*
 * Puts a notice before a fixed text, so that its reader can tell a reply that never came from one
 * that came but could not be read.
 */
#include "engine/core/stand_in.h"

#include <fmt/format.h>

namespace orrivane {

std::string said_in_place(const StandIn& stand_in) {
  return fmt::format("No {} came back from the model just now, so a fixed one stands in for it: {}", stand_in.missing,
                     stand_in.text);
}

std::string said_in_place_of_unread(const StandIn& stand_in) {
  return fmt::format("The model replied, but its {} could not be read, so a fixed one stands in for it: {}",
                     stand_in.missing, stand_in.text);
}

}  // namespace orrivane
