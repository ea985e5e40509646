/*
 * Wraps texts to a width of eight characters and compares the lines, joined with "|".
 */
#include "support/wrap.h"

#include <gtest/gtest.h>

#include "support/text.h"

namespace orrivane {
namespace {

TEST(Wrap, BreaksAtSpacesAndHyphensAndSplitsLongWords) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {" \n\t", ""},
      {"één twee\ndrie", "één twee|drie"},
      {"one        two", "one|two"},
      {"a well-made cup", "a well-|made cup"},
      {"it was -0.6", "it was|-0.6"},
      {"an extraordinarily so", "an extra|ordinari|ly so"},
  };
  // A word too long for a line fills what is left of it: "an " leaves room for "extra", then
  // "ordinari" takes a whole line. The hyphen in "-0.6" is no place to break.
  for (const auto& [source, wrapped] : cases) EXPECT_EQ(text::join(text::wrap(source, 8), "|"), wrapped);
}

}  // namespace
}  // namespace orrivane
