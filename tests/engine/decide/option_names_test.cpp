#include "engine/decide/option_names.h"

#include <gmock/gmock.h>

namespace orrivane {
namespace {

using Pairing = std::vector<std::optional<std::size_t>>;

TEST(OptionNames, AnEntryGoesToTheOptionItNamesNeverByContainmentOrToEveryOption) {
  constexpr std::nullopt_t NONE = std::nullopt;
  const std::optional<std::string> NAMELESS = "";
  const std::vector<std::string> MOVE_OR_STAY{"Move", "Stay"};
  for (const auto& [options, entries, pairing] :
       std::vector<std::tuple<std::vector<std::string>, std::vector<std::optional<std::string>>, Pairing>>{
           {{"Move", "Move back home"}, {"Move", "Move back home"}, {0, 1}},
           {{"Move back home", "Move"}, {"Move", "Move back home"}, {1, 0}},
           {MOVE_OR_STAY, {"Stay in Paris", "Move to Lyon"}, {1, 0}},
           {MOVE_OR_STAY, {"Move or stay", "Stay"}, {NONE, 1}},
           {MOVE_OR_STAY, {"option 2: STAY", "**Move**"}, {1, 0}},
           {MOVE_OR_STAY, {"Option 2", "Option A"}, {1, 0}},
           {MOVE_OR_STAY, {"Option 9"}, {NONE, NONE}},
           {{"Take the job", "Stay home"}, {"Move abroad", "Retire early"}, {NONE, NONE}},
           // An entry without a name speaks of the option at its place only, never of every option.
           {MOVE_OR_STAY, {NAMELESS}, {0, NONE}},
           {MOVE_OR_STAY, {NAMELESS, "Move"}, {1, NONE}},
           {MOVE_OR_STAY, {std::nullopt, "Stay"}, {NONE, 1}},
           {{"Option A — Take the offer in Lyon with…", "Option B — Stay put."},
            {"Stay put", "Take the offer in Lyon with a much better salary"},
            {1, 0}},
       }) {
    EXPECT_EQ(entries_for_options(options, entries), pairing) << testing::PrintToString(entries);
  }
}

}  // namespace
}  // namespace orrivane
