#include "engine/socratic/research.h"

#include <gmock/gmock.h>

#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::HasSubstr;

TEST(Research, IsAskedForByWordingThatIsNotMoral) {
  for (const auto* said : {"Look up tea", "WHAT IS THE LATEST ON FUSION?", "whats the latest", "recent work on sleep",
                           "Please find studies on sleep"}) {
    EXPECT_TRUE(has_research_intent(said)) << said;
  }
  for (const auto* said : {"", "look up the thought experiment", "Let me find   out", "recently worked on sleep"}) {
    EXPECT_FALSE(has_research_intent(said)) << said;
  }
}

// One case, because the search client is made once for the process.
TEST(Research, CondensesWhatTheSearchFoundOrGivesNothing) {
  test::ScriptedProvider provider;
  EXPECT_EQ(run_research_synthesis("look up tea"), std::nullopt);
  provider.answer_searches(test::Reply::failure());
  EXPECT_EQ(run_research_synthesis("look up tea"), std::nullopt);
  // A search that found nothing leaves the model nothing to condense: claims it wrote would cite no source.
  provider.answer_searches(Json{{"answer", ""}, {"results", Json::array()}});
  provider.otherwise("1. Tea grows on the moon.");
  EXPECT_EQ(run_research_synthesis("look up tea"), std::nullopt);
  EXPECT_TRUE(provider.requests().empty());

  provider.answer_searches(Json{{"answer", "Tea came from China."}, {"results", Json::array()}});
  const std::string longest = "1. Tea." + text::repeat("\nword", 398);
  provider.queue(longest, longest + " more.", " \n", test::Reply::failure());
  EXPECT_EQ(run_research_synthesis("look up tea"), longest);
  EXPECT_THAT(provider.last_prompt(),
              testing::AllOf(HasSubstr("results on: look up tea\n\n"), HasSubstr("from China")));
  EXPECT_EQ(run_research_synthesis("look up tea"), "1. Tea.");
  EXPECT_EQ(run_research_synthesis("look up tea"), std::nullopt);
  EXPECT_EQ(run_research_synthesis("look up tea"), std::nullopt);
}

}  // namespace
}  // namespace orrivane
