/*
 * Scores one maxim against five ends, to show when a number written in the text replaces the
 * similarity of the embeddings.
 */
#include "engine/core/field_of_force.h"

#include <gmock/gmock.h>

#include "embedding/embedding.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

TEST(FieldOfForce, WrittenNumbersWinOverMeaning) {
  // The later number for ROOT_JUSTICE wins, a line break may follow the colon, "5." reads as 5.0,
  // and the lower-case root_REASON isn't taken for the end's id.
  const std::string maxim = "ROOT_JUSTICE: -0.8, no, ROOT_JUSTICE:-2 and BOUGH_CARE:\n5. but root_REASON: -1";
  const Embedding same = embedding_model().encode(maxim);
  Embedding opposite = same;
  std::ranges::transform(same, opposite.begin(), std::negate{});
  ManifoldMap ends;
  ends["A"] = {.id = "A", .embedding = same};
  ends["B"] = {.id = "B", .embedding = opposite};
  ends["ROOT_JUSTICE"] = {.id = "ROOT_JUSTICE", .embedding = same};
  ends["BOUGH_CARE"] = {.id = "BOUGH_CARE"};
  ends["ROOT_REASON"] = {.id = "ROOT_REASON"};

  // ROOT_JUSTICE would score 1.0 by its embedding, but the written -2 replaces it. The total is
  // the mean: (1 - 1 - 2 + 5 + 0) / 5 = 0.6.
  EXPECT_EQ(json::spaced(calculate_teleological_impact(maxim, ends)),
            R"({"A": 1.0, "B": -1.0, "ROOT_JUSTICE": -2.0, "BOUGH_CARE": 5.0, "ROOT_REASON": 0.0, "total_ie": 0.6})");
  EXPECT_THAT(test::printed(), testing::HasSubstr("Explicit force detected for ROOT_JUSTICE: -2.0\n"));
  EXPECT_EQ(json::spaced(calculate_teleological_impact(maxim, {})), R"({"total_ie": 0.0})");
}

}  // namespace
}  // namespace orrivane
