#include <optional>

#include "support/text.h"
#include "tests/api/dialogue/fixture.h"
#include "tests/engine/socratic/answer_cases.h"

namespace orrivane::test {
namespace {

using testing::AllOf;
using testing::Matcher;

constexpr auto RULE = "Coordinators may end home visits when the budget is short.";
constexpr auto ANALYST = "Set graph_ready to true only";
constexpr auto INDIVIDUAL_ANALYST = "\"recalled_premise\"";

/// Every row of the table, typed at each question that waits for an answer in the web dialogue, in a session of its
/// own: what each kind of answer does there.
class WebAnswers : public WebDialogue {
 protected:
  /// The reply to `said`, after `before` led to the question, and whether the analyst was asked about it.
  std::pair<Json, bool> answer(const std::vector<std::string>& before, std::string_view said,
                               std::string_view analyst) {
    for (const std::string& line : before) turn(line);
    const auto analyses = [&] {
      return std::ranges::count_if(provider.prompts(),
                                   [&](const std::string& prompt) { return text::contains(prompt, analyst); });
    };
    const auto before_it = analyses();
    const Json reply = turn(said);
    return {reply, analyses() > before_it};
  }

  std::optional<Graph> graph;
};

TEST_F(WebAnswers, AtTheCandidateConsentRatifiesItAndADoubtIsAskedAgain) {
  graph.emplace("individual");
  provider.when(INDIVIDUAL_ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "trust"}});
  for (const auto& [said, kind] : ANSWERS) {
    id = service.open();
    const auto [reply, asked] =
        answer({"Should I tell my sister the truth?", "She relies on me, and I want to keep her trust."}, said,
               INDIVIDUAL_ANALYST);
    const std::string response = json::text(reply, "response");
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_EQ(reply["phase"], 3);
        EXPECT_THAT(response, HasSubstr("Testing it now."));
        EXPECT_FALSE(asked);
        break;
      case Answer::NOT_SURE:
        EXPECT_EQ(reply["phase"], 2);
        EXPECT_EQ(reply["depth"], 1) << "nothing changed";
        EXPECT_THAT(response, HasSubstr("Shall we test it as it stands?"));
        EXPECT_FALSE(asked);
        break;
      default:  // The dialogue goes on with it.
        EXPECT_EQ(reply["phase"], 2);
        EXPECT_THAT(response, Not(HasSubstr("Testing it now.")));
        EXPECT_TRUE(asked);
    }
  }
}

TEST_F(WebAnswers, AtTheReadinessSummaryConsentRunsTheRightsAnalysisAndADoubtIsAskedAgain) {
  graph.emplace("org");
  graph->leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
  graph->leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  provider.when("Produce the structured case context now.", "Our cooperative is short of money.");
  provider.when("IIS AUDIT REQUIREMENTS", "GRAPH COMPLETE");
  provider.when(ANALYST, Json{{"move", "ASK"},
                              {"graph_ready", false},
                              {"candidate_maxim", RULE},
                              {"latent_end", "balance the budget"},
                              {"generalized_principle", "Services may end when funds do."},
                              {"slot_fills",
                               {{"role", "Coordinators"},
                                {"action", "end home visits"},
                                {"conditions", "the budget is short"},
                                {"affected", "families"}}}});
  bool briefed = false;
  for (const auto& [said, kind] : ANSWERS) {
    id = service.open_as_member("ann");
    if (!briefed) {
      EXPECT_THAT(say("Ready"), StartsWith("Briefing captured and consolidated"));
      briefed = true;
    }
    sandbox().console.take_output();
    const auto [reply, asked] =
        answer({"We must end the home visits.", "As coordinator, when the budget is short.", "Who else is affected?"},
               said, ANALYST);
    EXPECT_THAT(printed(), HasSubstr("[READINESS]: Summary surfaced.")) << "the summary waits for an answer";
    const std::string response = json::text(reply, "response");
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_EQ(response, "Understood. Running the rights analysis now…");
        EXPECT_EQ(reply["phase"], 3);
        EXPECT_FALSE(asked);
        break;
      case Answer::NOT_SURE:
        EXPECT_THAT(response, AllOf(StartsWith("The rule ready for the rights analysis: “Members in ann may end home"),
                                    EndsWith("Say yes to run the analysis on it, or say what you would change.")));
        EXPECT_EQ(reply["phase"], 2);
        EXPECT_FALSE(asked);
        break;
      default:
        EXPECT_EQ(reply["phase"], 2);
        EXPECT_TRUE(asked) << "the analyst hears it";
    }
  }
}

}  // namespace
}  // namespace orrivane::test
