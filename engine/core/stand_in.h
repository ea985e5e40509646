#pragma once

#include <string>
#include <string_view>

/// A fixed text that a step says in place of a model's reply that did not come. Whoever reads it is told so first, in
/// both programs alike, so that the program's own words are never taken for the model's.
namespace orrivane {

struct StandIn {
  std::string_view missing;  ///< What did not come back, as a noun that "a fixed one" can stand for: "counsel".
  std::string_view text;     ///< What is said in its place.
};

/// "No <missing> came back from the model just now, so a fixed one stands in for it: <text>"
std::string said_in_place(const StandIn& stand_in);
/// "The model replied, but its <missing> could not be read, so a fixed one stands in for it: <text>"
std::string said_in_place_of_unread(const StandIn& stand_in);

}  // namespace orrivane
