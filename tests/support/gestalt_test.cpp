/*
 * Checks a similarity ratio of two texts: twice the characters in matching blocks, divided by the
 * characters of both.
 */
#include "support/gestalt.h"

#include <gmock/gmock.h>

#include "support/text.h"

namespace orrivane {
namespace {

TEST(GestaltRatio, SumsTheBlocksAroundTheEarliestLongestOne) {
  EXPECT_EQ(gestalt_ratio("", ""), 1.0);
  EXPECT_EQ(gestalt_ratio("ébcd", "bcdè"), 0.75);
  // The blocks "ab" and "cd" give 2 * 4 / (5 + 4).
  EXPECT_EQ(gestalt_ratio("abxcd", "abcd"), 8.0 / 9);
  // The order of the two texts matters. From "tide", the earliest block is "t", which leaves
  // nothing after it in "diet": 2 / 8. The other way round, "d" leaves an "e" to match: 4 / 8.
  EXPECT_EQ(gestalt_ratio("tide", "diet"), 0.25);
  EXPECT_EQ(gestalt_ratio("diet", "tide"), 0.5);
}

TEST(GestaltRatio, PopularCharactersOfALongTextCountOnlyWhereABlockGrowsOverThem) {
  const std::string common = text::repeat("ab", 99);
  EXPECT_EQ(gestalt_ratio("x" + common, "y" + common), 198.0 / 199);
  // One more character makes the texts 200 long, and "a" and "b" no longer start a block; the rare
  // "z" below does, and its block then grows back over them.
  EXPECT_EQ(gestalt_ratio("x" + common + "a", "y" + common + "a"), 0.0);
  EXPECT_EQ(gestalt_ratio("x" + common + "z", "y" + common + "z"), 199.0 / 200);
}

}  // namespace
}  // namespace orrivane
