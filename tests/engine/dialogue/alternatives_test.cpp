/*
 * Pins two readings of a single line of talk: whether it gives up on finding an alternative, and
 * whether it states one. Each sentence is streamed into its own expectation, so a failure shows
 * the line that was misread.
 */
#include "engine/dialogue/alternatives.h"

#include <gmock/gmock.h>

namespace orrivane {
namespace {

TEST(Alternatives, OnlyALineThatIsAGiveUpGivesUpAndAnyOtherIsAnAlternative) {
  for (const char* said : {"There is no other way.", "I give up.", "No alternative, sorry.", "Forget it.", "No.",
                           "I can’t find one, thanks.", "Never mind"}) {
    EXPECT_TRUE(gives_up_on_alternatives(said)) << said;
  }
  // Several of these share their words with the lines above, such as "There is no" and "give up",
  // but go on to state a rule, so matching on an opening phrase would fail here.
  for (const char* said :
       {"There is no need to exclude nights: members may swap.",
        "Managers shall give up their own nights before asking anyone else.",
        "If nobody volunteers, there is no night shift that week.",
        "Members who can't find cover may swap with a volunteer.", "No one works two nights running.",
        "I give up on nights, but weekends stay.", "Abandon the night rota for a swap list."}) {
    EXPECT_FALSE(gives_up_on_alternatives(said)) << said;
  }
}

TEST(Alternatives, ACancelGivesUpAndALineOfAnswersStatesNoAlternative) {
  for (const char* said : {"Cancel.", "No, cancel."}) EXPECT_TRUE(gives_up_on_alternatives(said)) << said;
  for (const char* said : {"Test it again", "Yes, I think so.", "OK, ready.", "No, yes.", "Yeah, right.", "Cancel."})
    EXPECT_FALSE(states_an_alternative(said)) << said;
  // "Do nothing." is as short as an answer, yet counts as an alternative.
  for (const char* said :
       {"Members who can't find cover may swap with a volunteer.", "Do nothing.", "No one works two nights running."})
    EXPECT_TRUE(states_an_alternative(said)) << said;
}

}  // namespace
}  // namespace orrivane
