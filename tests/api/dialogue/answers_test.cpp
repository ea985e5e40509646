#include <optional>

#include "support/text.h"
#include "tests/api/dialogue/fixture.h"
#include "tests/engine/socratic/answer_cases.h"

namespace orrivane::test {
namespace {

using testing::AllOf;
using testing::AnyOf;
using testing::Eq;
using testing::Matcher;
using testing::Optional;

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

  /// A group graph with two members' Leaves, whose analyst answers with `move` on the coordinators' rule; the briefing
  /// is given at the first session of ann's.
  void brief_the_group(std::string_view move) {
    graph.emplace("org");
    graph->leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    graph->leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
    provider.when("Produce the structured case context now.", "Our cooperative is short of money.");
    provider.when("IIS AUDIT REQUIREMENTS", "GRAPH COMPLETE");
    provider.when(ANALYST, Json{{"move", move},
                                {"graph_ready", move == "CONFIRM"},
                                {"candidate_maxim", RULE},
                                {"latent_end", "balance the budget"},
                                {"generalized_principle", "Services may end when funds do."},
                                {"slot_fills",
                                 {{"role", "Coordinators"},
                                  {"action", "end home visits"},
                                  {"conditions", "the budget is short"},
                                  {"affected", "families"}}}});
    briefed_ = false;
  }
  void open_as_ann() {
    id = service.open_as_member("ann");
    if (briefed_) return;
    EXPECT_THAT(say("Ready"), StartsWith("Briefing captured and consolidated"));
    briefed_ = true;
  }

  std::optional<Graph> graph;

 private:
  bool briefed_ = false;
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
  brief_the_group("ASK");
  for (const auto& [said, kind] : ANSWERS) {
    open_as_ann();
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

TEST_F(WebAnswers, AtTheAnalystsConfirmationOnlyADoubtANoOrAQuestionHoldsTheRuleBack) {
  brief_the_group("CONFIRM");
  for (const auto& [said, kind] : ANSWERS) {
    open_as_ann();
    const auto [reply, asked] = answer({"We must end the home visits."}, said, ANALYST);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    EXPECT_TRUE(asked) << "the analyst hears it";
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_EQ(reply["phase"], 3);
        EXPECT_EQ(reply["org_phase3_ready"], true);
        break;
      case Answer::NEW_WORDING:  // The analyst's to judge; the words of rejection still hold back "No one may…".
        break;
      default:
        EXPECT_EQ(reply["phase"], 2);
        EXPECT_NE(reply["org_phase3_ready"], true);
    }
  }
}

/// The maxim that the last rating was asked about, or nothing when none was asked after `since` prompts.
std::optional<std::string> rated_after(const ScriptedProvider& provider, std::size_t since) {
  const std::vector<std::string> prompts = provider.prompts();
  for (std::size_t i = prompts.size(); i > since; --i) {
    if (text::contains(prompts[i - 1], MAXIM_RATING)) return prompts[i - 1];
  }
  return std::nullopt;
}

TEST_F(WebAnswers, AtAReconstructionConsentTestsItANoTheOriginalAWordingItselfAndADoubtIsAskedAgain) {
  constexpr auto ORIGINAL = "be frank with family";
  graph.emplace("individual");
  provider.when(RESTATEMENT, MAXIM);
  provider.when(MAXIM_RATING, rated({"ROOT_JUSTICE"}, "NEUTRAL"));
  for (const auto& [said, kind] : ANSWERS) {
    id = service.open();
    EXPECT_THAT(say(fmt::format("/test virtue {}", ORIGINAL)), HasSubstr(fmt::format("Reconstruction : {}", MAXIM)));
    const std::size_t asked = provider.prompts().size();
    const std::string response = say(said);
    const std::optional<std::string> rating = rated_after(provider, asked);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_THAT(rating, Optional(HasSubstr(MAXIM)));
        break;
      case Answer::REFUSAL:
        EXPECT_THAT(rating, Optional(AllOf(HasSubstr(ORIGINAL), Not(HasSubstr(MAXIM)))));
        break;
      case Answer::NEW_WORDING:
        EXPECT_THAT(rating, Optional(HasSubstr(said)));
        break;
      default:
        EXPECT_EQ(rating, std::nullopt) << "nothing is tested";
        EXPECT_THAT(response, HasSubstr(fmt::format("Reconstruction : {}", MAXIM)));
        EXPECT_THAT(rated_after(provider, asked), Eq(std::nullopt));
        say("yes");
        EXPECT_THAT(rated_after(provider, asked), Optional(HasSubstr(MAXIM))) << "the offer still waits";
    }
  }
}

TEST_F(WebAnswers, AtTheSearchConsentAYesOrANoRunsTheSearchADoubtIsAskedAgainAndAnythingElseGoesOn) {
  constexpr auto CONSENT_QUESTION = "Would you like me to use your personal graph";
  graph.emplace("individual");
  graph->branch("family", "Staying close to family", "BOUGH_CARE");
  graph->leaf("calls", "Weekly calls", "family");
  provider.answer_searches(Json{{"answer", "Forty-two."}, {"results", Json::array()}});
  for (const auto& [said, kind] : ANSWERS) {
    id = service.open();
    say("Hello there");
    EXPECT_THAT(say("/search the answer"), StartsWith(CONSENT_QUESTION));
    const std::size_t searched = provider.searches().size();
    const std::string response = say(said);
    const bool ran = provider.searches().size() > searched;
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        EXPECT_TRUE(ran);
        EXPECT_THAT(say("/graph-context"), StartsWith("Graph context is currently **on**."));
        break;
      case Answer::REFUSAL:
        EXPECT_TRUE(ran);
        EXPECT_THAT(say("/search again"), StartsWith(CONSENT_QUESTION)) << "the next search asks again";
        break;
      case Answer::NOT_SURE:
        EXPECT_FALSE(ran);
        EXPECT_THAT(response, StartsWith(CONSENT_QUESTION));
        say("yes");
        EXPECT_GT(provider.searches().size(), searched) << "the search still waits";
        break;
      default:  // The search is let go, and the line is the dialogue's next.
        EXPECT_FALSE(ran);
        EXPECT_THAT(response, Not(StartsWith(CONSENT_QUESTION)));
        EXPECT_THAT(say("no"), Not(HasSubstr("Forty-two.")));
    }
  }
}

TEST_F(WebAnswers, AtTheGraphOfferConsentAddsTheMaximARefusalLetsItGoAndAnythingElseIsAskedAgain) {
  graph.emplace("individual");
  provider.when(RESTATEMENT, MAXIM);
  provider.when(MAXIM_RATING, rated({"ROOT_CONNECTION"}, "STRAIN"));
  provider.when("\"candidate_bough\"", Json{{"node_type", "PersonalEnd"},
                                            {"name", "Candour"},
                                            {"description", "Telling the truth."},
                                            {"candidate_bough", "BOUGH_CARE"}});
  for (const auto& [said, kind] : ANSWERS) {
    id = service.open();
    EXPECT_THAT(say(fmt::format("/test virtue {}", MAXIM)), EndsWith("(yes / no)"));
    const std::string response = say(said);
    SCOPED_TRACE(fmt::format("“{}” ({})", said, name_of(kind)));
    switch (kind) {
      case Answer::CONSENT:
        // The graph keeps one Candour: a later yes is told that it could not be written.
        EXPECT_THAT(response, AnyOf(StartsWith("“Candour” has been added to your graph"),
                                    StartsWith("The commitment could not be written to the graph.")));
        break;
      case Answer::REFUSAL:
        EXPECT_EQ(response, "Understood. The verdict stands as recorded.");
        break;
      default:
        EXPECT_EQ(response, "Just to confirm — would you like to add this to your graph? (yes / no)");
        EXPECT_EQ(say("Maybe later."), "Understood. The verdict stands as recorded.") << "the offer still waits";
    }
  }
  EXPECT_EQ(graph->count("(:PersonalEnd {name: 'Candour'})"), 1);
}

}  // namespace
}  // namespace orrivane::test
