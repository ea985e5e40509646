/*
 * Tests how options are sent to a model, how its ratings are matched to them and how they are
 * scored. assess_options_agentic first checks feasibility when a situation is given, then asks for
 * the ratings, letting the model read the graph through tools, and asks again when no option was
 * rated. A scripted provider plays the model, with replies that are either queued in order or tied
 * to words in the prompt. One rule runs through the tests: whatever could not be read or checked
 * is shown as such and never as harmless.
 */
#include "engine/decide/assessment.h"

#include <cmath>

#include <gmock/gmock.h>

#include "engine/core/gateway.h"
#include "inference/routing.h"
#include "physics/verdict.h"
#include "support/lists.h"
#include "tests/engine/decide/life.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

// The outer spaces must be gone from the prompt and the results. Stay has no description, so its
// entry in the prompt gets no Description line.
const std::vector<DecideOption> MOVE_OR_STAY = {{" Move abroad ", " A job in Lyon "}, {"Stay", ""}};

// The impacts are plain Json so that a test can also pass what is no list of ratings, such as a
// word, null or an object.
Json rated(std::string name, Json impacts) { return {{"name", std::move(name)}, {"impacts", std::move(impacts)}}; }
Json rating(std::string id, std::string severity) { return {{"id", std::move(id)}, {"severity", std::move(severity)}}; }
Reply options_reply(Json options) { return Reply(Json{{"options", std::move(options)}}); }

class EveryProvider : public TestWithParam<Provider> {
 protected:
  // Built from the parameter before the test body runs, so the same test goes through each
  // provider's own form of request and reply.
  test::ScriptedProvider provider{GetParam()};
};

// The name of the provider becomes the end of the test's name. GoogleTest accepts just letters,
// digits and underscores there, and each name must differ.
INSTANTIATE_TEST_SUITE_P(, EveryProvider,
                         Values(Provider::VERTEX, Provider::GEMINI, Provider::CLAUDE, Provider::OPENAI,
                                Provider::DEEPSEEK),
                         [](const auto& info) { return std::string(name_of(info.param)); });

TEST_P(EveryProvider, ReadsTheGraphThroughToolsAndRatesEachOptionAgainstIt) {
  const test::Graph graph;
  test::fill_life(graph);
  // Move abroad gets four ratings, of which two can be read. The heading "Option 1:" and the small
  // letters must not keep the entry from its option. If the lower-case Bough counted, its DESTROY
  // would make the verdict a HARD_VETO and not the SOFT_FAIL expected below.
  const Json ratings = {
      rated("Option 1: move abroad", {rating("BOUGH_CARE", "DEGRADE"), rating("BOUGH_MASTERY", "strain"),
                                      rating("bough_vitality", "DESTROY"), "DESTROY"}),
      rated("stay", {rating("BOUGH_AESTHETICS", "STRENGTHEN")})};
  // Two rounds of tool calls come before the answer, and the answer sits in a fenced block after
  // some prose. The tool takes " bough_care " in spite of its spaces and small letters, whereas a
  // rating with a lower-case id is refused.
  provider.queue(Reply::tool_call("get_all_commitments"),
                 Reply::tool_call("get_bough_commitments", {{"bough_id", " bough_care "}}),
                 "Here:\n```json\n" + json::compact({{"options", ratings}}) + "\n```");

  const std::vector<OptionAssessment> assessed = assess_options_agentic(MOVE_OR_STAY, &graph.driver());

  EXPECT_THAT(provider.last_request().tool_results,
              ElementsAre(HasSubstr(R"({"name": "School runs", "desc": "School runs", "wired_to": []})"),
                          R"({"bough": "Care", "leaves": [], "branches": [{"name": "Family", "desc": "Family"}]})"));
  EXPECT_THAT(provider.last_request().tools,
              ElementsAre("get_all_commitments", "get_bough_commitments", "get_existing_tensions"));
  EXPECT_THAT(provider.requests().front().prompt,
              AllOf(HasSubstr("OPTIONS TO ASSESS:\n\n  Option 1: Move abroad\n  Description: A job in Lyon\n\n"
                              "  Option 2: Stay\n\n\nPROCEDURE:\n1. Call get_all_commitments() first"),
                    Not(HasSubstr("SITUATION"))));
  ASSERT_THAT(assessed, SizeIs(2));
  const OptionAssessment& move = assessed[0];
  EXPECT_THAT(move.impact_list, ElementsAre(rating("BOUGH_CARE", "DEGRADE"), rating("BOUGH_MASTERY", "strain")));
  EXPECT_EQ(Json(move)["unreadable_ratings"], 2) << "the lower-case Bough and the bare word are left out, and told";
  // The count is written just when there is something to tell, so its absence means that no rating
  // was left out.
  EXPECT_FALSE(Json(assessed[1]).contains("unreadable_ratings"));
  EXPECT_EQ(move.verdict, DecideVerdict::SOFT_FAIL);
  EXPECT_THAT(move.coverage_gaps, ElementsAre("BOUGH_MASTERY")) << "the family Branch serves Care";
  EXPECT_THAT(move.pc_personal.furthered_ends, Contains(Field(&ExposedEnd::node_id, "BRANCH_FAMILY")));
  EXPECT_THAT(json::compact(Json(assessed[1])),
              StartsWith(R"({"name":"Stay","description":"","ie":0.0,"verdict":"APPROVED")"));
  EXPECT_EQ(Json(move)["feasible"], true);
  EXPECT_THAT(test::printed(), HasSubstr("[DECIDE] attempt=1  raw_len="));
}

TEST(Assessment, NeverGivesOneOptionTheRatingsMeantForAnother) {
  test::ScriptedProvider provider;
  const std::vector<DecideOption> three = {{"Move"}, {"Stay"}, {"Wait"}};
  // Reduces an answer to one word for each option: "unrated", "-" for a rating without impacts, or
  // the severity of the first impact. The reply is tied to the prompt and not queued, because an
  // answer that rates nothing is asked for again and each attempt must get the same one.
  const auto care_of = [&](const Json& parsed) {
    provider.when("PRACTICAL WISDOM", options_reply(parsed));
    std::vector<OptionAssessment> assessed;
    try {
      assessed = assess_options_agentic(three, nullptr);
    } catch (const OptionsNotRated&) {
      return std::vector<std::string>{"none rated"};
    }
    return lists::map(assessed, [](const OptionAssessment& option) {
      // Has to come before the look at the impacts, or an option without a rating would pass for
      // one rated with no effect.
      if (!option.rated()) return std::string("unrated");
      return option.impact_list.empty() ? "-" : json::text(option.impact_list[0], "severity");
    });
  };
  const Json strain = {rating("BOUGH_CARE", "STRAIN")};
  const Json degrade = {rating("BOUGH_CARE", "DEGRADE")};
  const Json destroy = {rating("BOUGH_CARE", "DESTROY")};
  // The second entry belongs to Wait, the third option. Matching by place would hand its DESTROY
  // to Stay.
  EXPECT_THAT(care_of({rated("Move", strain), rated("Wait", destroy)}), ElementsAre("STRAIN", "unrated", "DESTROY"));
  // An entry rates the option that it names, wherever it stands, and one of a name that was not sent rates none.
  EXPECT_THAT(care_of({rated("Wait it out", destroy), rated("Stay in Paris", degrade), rated("Move to Lyon", strain)}),
              ElementsAre("STRAIN", "DEGRADE", "DESTROY"));
  // Three entries for three options tempt a match by order, but names that were not sent rule it
  // out.
  EXPECT_THAT(care_of({rated("A", strain), rated("B", degrade), rated("C", destroy)}), ElementsAre("none rated"));
  EXPECT_THAT(care_of({rated("Something else", strain)}), ElementsAre("none rated"));
  EXPECT_THAT(care_of({rated("Move or stay", strain), rated("Stayed", degrade), rated("  wAIT ", destroy)}),
              ElementsAre("unrated", "unrated", "DESTROY"))
      << "a name that holds two options' names, or one only inside a word, names neither";
  // The first entry has no name and stands in Move's place, so it rates Move. The third stands in
  // Wait's place, but the second already names Wait, so its DEGRADE goes nowhere. Stay gets
  // nothing, since the entry in its place names another option.
  EXPECT_THAT(care_of({{{"impacts", strain}}, rated("Wait", destroy), {{"impacts", degrade}}}),
              ElementsAre("STRAIN", "unrated", "DESTROY"))
      << "an entry that names nothing rates the option at its place, unless another entry names that one";
  EXPECT_THAT(care_of({rated("Move", Json::array()), rated("Wait", strain)}), ElementsAre("-", "unrated", "STRAIN"))
      << "a rating of no ends is a rating";
  EXPECT_THAT(care_of({rated("Move", "none"), {{"name", "Stay"}}, rated("Wait", {{"BOUGH_CARE", "STRAIN"}})}),
              ElementsAre("none rated"))
      << "ratings that are no list are none, and so is a record that has no ratings at all";
  // Null and an object are no ratings, while an empty list is one that names no ends.
  EXPECT_THAT(care_of({rated("Move", nullptr), rated("Stay", Json::array()), rated("Wait", Json::object())}),
              ElementsAre("unrated", "-", "unrated"));
  // "OPTION 2 - stay " reaches Stay through its heading, dash and spaces. "Wait" and "wait" are
  // the same name, as letter case does not count.
  EXPECT_THAT(care_of({rated("Wait", strain), rated(" OPTION 2 - stay ", degrade), rated("wait", destroy)}),
              ElementsAre("unrated", "DEGRADE", "unrated"))
      << "two entries under one name leave it unrated: neither wins";
  const std::vector<DecideOption> lyon = {{"Move to Lyon"}, {"Stay put"}, {"Wait"}};
  // The first two entries contain the whole name "move to Lyon" and yet speak against moving, so
  // finding a name inside an entry is not enough to give it the rating. Wait has one entry of its
  // own and keeps it, and its ambiguous_entries stays false.
  provider.when("PRACTICAL WISDOM",
                options_reply({rated("Stay rather than move to Lyon", degrade), rated("Don't move to Lyon", strain),
                               rated("Stay put", destroy), rated("Wait", strain)}));
  const std::vector<OptionAssessment> assessed = assess_options_agentic(lyon, nullptr);
  EXPECT_FALSE(assessed.at(0).rated()) << "staying's ratings never go to moving";
  EXPECT_FALSE(assessed.at(1).rated());
  EXPECT_TRUE(assessed.at(2).rated());
  EXPECT_TRUE(assessed.at(0).ambiguous_entries);
  EXPECT_FALSE(assessed.at(2).ambiguous_entries);
  EXPECT_EQ(Json(assessed.at(0))["ambiguous_entries"], true);
  EXPECT_THAT(care_of({rated("Move", Json::array({rating("ROOT_CARE", "STRAIN")})),
                       rated("Stay", {rating("BOUGH_CARE", "SEVER")}),
                       rated("Wait", {rating("BOUGH_CARE", "SEVER"), rating("BOUGH_MASTERY", "STRAIN")})}),
              ElementsAre("unrated", "unrated", "STRAIN"))
      << "ratings that name no Bough, or say of none how much, are no rating; beside one that can be read, they are "
         "left out";
}

TEST(Assessment, OptionsThatCouldNotBeRatedAreNeverShownAsHarmless) {
  test::ScriptedProvider provider;
  // Three answers without a usable rating: prose, a list that holds a bare word, and an empty
  // array. They use up the three attempts, with a wait of three seconds after the first and the
  // second but none after the last.
  provider.queue("I need more time.", Json{{"options", Json::array({"Move"})}}, Json::array());
  EXPECT_THAT([&] { assess_options_agentic(MOVE_OR_STAY, nullptr); },
              ThrowsMessage<std::runtime_error>(StrEq("The options could not be rated.")));
  EXPECT_THAT(test::sandbox().clock.sleeps(), ElementsAre(3.0, 3.0));
  // Entries that rate none of the options are asked for again, as no entries are, until one rates an option.
  provider.queue(options_reply({rated("Retire", {rating("BOUGH_CARE", "STRAIN")})}),
                 options_reply({rated("Stay", {rating("BOUGH_CARE", "STRAIN")})}));
  // One rated option is enough to end the attempts. Move stays unrated and is returned that way,
  // not asked for again, so the count of waits rises by one, to three.
  EXPECT_THAT(lists::map(assess_options_agentic(MOVE_OR_STAY, nullptr), &OptionAssessment::rated),
              ElementsAre(false, true));
  EXPECT_THAT(test::printed(), HasSubstr("[DECIDE] no option was rated — retrying in 3s\n"));
  EXPECT_THAT(test::sandbox().clock.sleeps(), SizeIs(3));
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("[DECIDE] attempt=1  raw_len=17  options_parsed=0  preview='I need more "
                                               "time.'\n[DECIDE] parse yielded 0 options — retrying in 3s\n"),
                                     HasSubstr("[DECIDE] attempt=3  raw_len=2  options_parsed=0  preview='[]'\n")));
  // After the last attempt no retry may be announced, since none follows.
  EXPECT_THAT(test::printed(), Not(HasSubstr("attempt=3  raw_len=2  options_parsed=0  preview='[]'\n[DECIDE] parse")));

  // Without options there is nothing that could be left unrated, so the result is empty, with no
  // exception and no further wait.
  provider.queue(options_reply({Json::object()}));
  EXPECT_THAT(assess_options_agentic({}, nullptr), IsEmpty());
  provider.queue(Reply::failure());
  EXPECT_THROW(assess_options_agentic(MOVE_OR_STAY, nullptr), std::runtime_error);
  EXPECT_THAT(test::sandbox().clock.sleeps(), SizeIs(3)) << "a failed call is not tried again";
}

TEST(Assessment, ARequestThatMayNotPayDoesNothingAtAll) {
  test::ScriptedProvider provider;
  set_inference_authorization(InferenceAuthMode::DENIED);
  // A situation is passed so that the feasibility checks would run as well. The refusal has to
  // come before them, which is why not one request may have been sent.
  EXPECT_THROW(assess_options_agentic(MOVE_OR_STAY, nullptr, "A move."), AgenticToolsUnavailable);
  EXPECT_THAT(provider.requests(), IsEmpty());
}

TEST(Assessment, ChecksEachNamedOptionAgainstTheSituationFirst) {
  test::ScriptedProvider provider;
  provider.when("practically executable", Json{{"flag", "clean"}});
  // The prompt for Move abroad fits this rule and the general one above, and the later rule must
  // win for that option to be flagged.
  provider.when("OPTION: Move abroad\n", Json{{"flag", "flagged"}, {"issue", "The visa ends in May."}});
  provider.when("PRACTICAL WISDOM", options_reply({rated("Move abroad", Json::array())}));
  const std::vector<OptionAssessment> assessed =
      assess_options_agentic({MOVE_OR_STAY[0], MOVE_OR_STAY[1], {"  ", "nameless"}}, nullptr, "  No visa after May. ");

  EXPECT_THAT(assessed, ElementsAre(AllOf(Field(&OptionAssessment::feasibility, FeasibilityCheck::FLAGGED),
                                          Field(&OptionAssessment::feasibility_note, "The visa ends in May.")),
                                    Field(&OptionAssessment::feasibility, FeasibilityCheck::FEASIBLE),
                                    Field(&OptionAssessment::feasibility, FeasibilityCheck::FEASIBLE)));
  EXPECT_EQ(Json(assessed[0])["feasible"], false);
  // The checks come first, one prompt for each named option, and the rating prompt last. The
  // checks carry the situation with its outer spaces, the rating prompt has it trimmed.
  EXPECT_THAT(provider.prompts(),
              ElementsAre(HasSubstr("SITUATION:\n  No visa after May. \n\nOPTION: Move abroad\nA job in Lyon"),
                          HasSubstr("OPTION: Stay\n"),
                          HasSubstr("\nSITUATION (the decision context the person described):\n"
                                    "No visa after May.\n\nPROCEDURE:")));
}

TEST(Assessment, ACheckThatGotNoAnswerIsNoPass) {
  test::ScriptedProvider provider;
  // Two ways to get no answer: a call that fails, and a flag that is not one of the known words.
  // Neither stops the assessment, unlike a failed call for the ratings themselves, which throws.
  provider.when("OPTION: Move abroad\n", Reply::failure());
  provider.when("OPTION: Stay\n", Json{{"flag", "fine"}});
  provider.when("PRACTICAL WISDOM", options_reply({rated("Move abroad", Json::array()), rated("Stay", Json::array())}));
  const std::vector<OptionAssessment> assessed = assess_options_agentic(MOVE_OR_STAY, nullptr, "No visa after May.");
  for (const OptionAssessment& option : assessed) {
    EXPECT_EQ(option.feasibility, FeasibilityCheck::NOT_CHECKED);
    const Json shown = option;
    EXPECT_TRUE(shown["feasible"].is_null()) << "neither feasible nor not";
    EXPECT_EQ(shown["feasibility_checked"], false);
  }
}

TEST(Assessment, ScoresTheRatingsByDecidesOwnScale) {
  // Goes straight to the reading and scoring, without a provider or a graph, so the numbers below
  // depend on the ratings alone.
  const auto score = [](Json ratings) {
    return score_option("Move", "", read_rating(ratings, BOUGH_RATINGS), nullptr);
  };
  EXPECT_EQ(score({rating("BOUGH_CARE", "DESTROY")}).verdict, DecideVerdict::HARD_VETO);
  EXPECT_EQ(score({rating("BOUGH_CARE", "DEGRADE")}).ie, 0.45);
  EXPECT_EQ(score({rating("BOUGH_CARE", "DEGRADE")}).verdict, DecideVerdict::SOFT_FAIL);
  // The small letters make no difference to the score. On the one Bough rated here, STRAIN gives
  // 0.1875, DEGRADE 0.45 and DESTROY 0.75.
  EXPECT_EQ(score({rating("BOUGH_CARE", "strain")}).ie, 0.1875);
  const OptionAssessment unclear = score({rating("BOUGH_CARE", " DESTROY "), rating("BOUGH_MASTERY", "RUIN")});
  EXPECT_EQ(unclear.ie, 0.75) << "a word of the scale is read as every reading of a rating reads it";
  // The rating is kept as it was given, spaces included; just the scoring looks past them.
  EXPECT_THAT(unclear.impact_list, ElementsAre(rating("BOUGH_CARE", " DESTROY ")));
  EXPECT_EQ(unclear.unreadable_ratings, 1);
  EXPECT_FALSE(score({rating("BOUGH_MASTERY", "RUIN")}).rated()) << "never weighed as neutral";
  // Two ratings of one Bough are both kept. The STRENGTHEN does not undo the STRAIN, so Care is
  // still reported as a gap.
  const OptionAssessment twice = score({rating("BOUGH_CARE", "STRAIN"), rating("BOUGH_CARE", "STRENGTHEN")});
  EXPECT_EQ(twice.verdict, DecideVerdict::APPROVED);
  EXPECT_THAT(twice.impact_list, SizeIs(2));
  EXPECT_THAT(twice.coverage_gaps, ElementsAre("BOUGH_CARE"));
  // Care is rated twice and listed once, and it comes before Mastery although Mastery was rated
  // first.
  EXPECT_THAT(
      score({rating("BOUGH_MASTERY", "DEGRADE"), rating("BOUGH_CARE", "STRAIN"), rating("BOUGH_CARE", "DESTROY")})
          .coverage_gaps,
      ElementsAre("BOUGH_CARE", "BOUGH_MASTERY"));
  // Both limits belong to the harsher verdict. The nearest double below the soft limit is already
  // APPROVED, so turning >= into > would fail here.
  EXPECT_EQ(decide_verdict(IE_VETO_LIMIT), DecideVerdict::HARD_VETO);
  EXPECT_EQ(decide_verdict(IE_SOFT_LIMIT), DecideVerdict::SOFT_FAIL);
  EXPECT_EQ(decide_verdict(std::nextafter(IE_SOFT_LIMIT, 0.0)), DecideVerdict::APPROVED);
  // An option that was never assessed shows UNKNOWN and not APPROVED, although its ie is 0.0. The
  // description and the feasibility are left out until they are set, whereas the empty description
  // of Stay above is written.
  EXPECT_EQ(Json(OptionAssessment{.name = "Move"}).dump(),
            R"({"name":"Move","ie":0.0,"verdict":"UNKNOWN","impact_list":[],"pc_personal":{}})");
}

}  // namespace
}  // namespace orrivane
