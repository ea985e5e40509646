/*
 * Checks how one option is rated for its impact and how its feasibility is judged, from scripted
 * model replies and, in one case, a filled graph. The main rule for impact is that a rating which
 * could not be read ends as UNKNOWN, apart from a readable rating of no effect, which is APPROVED.
 * Feasibility leans the other way: a failed check gives a "clean" flag that blocks nothing, and
 * the field "checked" records whether the model really gave a flag.
 */
#include "engine/decide/option_impact.h"

#include <gmock/gmock.h>

#include "engine/decide/feasibility.h"
#include "tests/engine/decide/life.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using test::Reply;
using namespace testing;

TEST(OptionImpact, RatesOneOptionForThePersonWhoWouldChooseIt) {
  test::ScriptedProvider provider;
  const test::Graph graph;
  test::fill_life(graph);
  // The second entry has no severity, so it is left out of the impact list while the first still
  // counts. One "degrade" gives a score of 0.45 and with it SOFT_FAIL.
  provider.queue(
      Json{{"impacts", {{{"id", "BOUGH_CARE"}, {"severity", "degrade"}, {"why", "far"}}, {{"id", "bough_care"}}}}});
  const OptionAssessment move = assess_option_impact("Lyon’s offer", "", &graph.driver(), "Family: school runs");
  EXPECT_THAT(
      json::compact(Json(move)),
      StartsWith(
          R"({"name":"Lyon’s offer","description":"","ie":0.45,"verdict":"SOFT_FAIL","impact_list":[{"id":"BOUGH_CARE","severity":"degrade","why":"far"}],"pc_personal":{"score")"));
  EXPECT_THAT(move.coverage_gaps, IsEmpty());
  // No feasibility check has run, so the key is absent instead of being written as a default.
  EXPECT_FALSE(Json(move).contains("feasible"));
  EXPECT_THAT(provider.last_request(),
              AllOf(Field(&test::ProviderRequest::wants_json, true), Field(&test::ProviderRequest::max_tokens, 600)));
  // The curly apostrophe in the option's name turns straight in the prompt, though the result
  // above keeps it curly. The template's own curly quotes stay, as "recipient’s" shows, so just
  // the inserted text is changed.
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("OPTION: “Lyon's offer”\nDESCRIPTION: (no additional description provided)\n\nPERSONAL "
                              "CONTEXT (from the person’s graph — use to calibrate impact on their specific "
                              "situation):\nFamily: school runs\n\nFor each of the 8"),
                    HasSubstr("\n  BOUGH_CARE — time, energy"), HasSubstr("recipient’s actual progress")));

  // An empty list under the right key is a valid rating that found no impact, hence APPROVED. The
  // next test sends the same empty list under a wrong key and gets UNKNOWN.
  provider.queue(Json{{"impacts", Json::array()}});
  EXPECT_EQ(assess_option_impact("Stay", "As now", nullptr).verdict, DecideVerdict::APPROVED);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("DESCRIPTION: As now\n\nFor each"));
}

TEST(OptionImpact, AnOptionThatCouldNotBeRatedSaysSo) {
  test::ScriptedProvider provider;
  // Covers a provider failure, wrong shapes, a wrong key and JSON that breaks off. They share one
  // result, whose score of 0.0 means nothing without its verdict.
  for (const Reply& reply :
       {Reply::failure(), Reply(Json::array()), Reply(Json{{"impact", Json::array()}}),
        Reply(Json{{"impacts", "none"}}), Reply(R"({"impacts": [)"), Reply(Json::object()), Reply("")}) {
    provider.queue(reply);
    EXPECT_EQ(json::compact(Json(assess_option_impact("Move", "", nullptr))),
              R"({"name":"Move","ie":0.0,"verdict":"UNKNOWN","impact_list":[],"pc_personal":{}})")
        << reply.text;
  }
  // Ratings of the wrong shape, or outside the scale, are no rating at all: not a rating of no effect.
  provider.queue(Json{{"impacts",
                       {{{"id", "BOUGH_CARE"}},
                        {{"id", "BOUGH_CARE"}, {"severity", "SEVER"}},
                        "DESTROY",
                        {{"BOUGH_CARE", "DESTROY"}}}}});
  // None of the four entries can be used: one has no severity, "SEVER" is not on the scale, one is
  // a bare string and one uses the id as its key. The count is written so that this differs from a
  // reply with no list.
  EXPECT_EQ(json::compact(Json(assess_option_impact("Move", "", nullptr))),
            R"({"name":"Move","ie":0.0,"verdict":"UNKNOWN","impact_list":[],"pc_personal":{},"unreadable_ratings":4})");
}

TEST(Feasibility, OnlyAPlainFlagWarnsAndNoFailureBlocks) {
  test::ScriptedProvider provider;
  const auto check = [&](const Reply& reply) {
    provider.queue(reply);
    return json::compact(Json(check_option_feasibility("Move", "To Lyon", "")));
  };
  EXPECT_EQ(check(Json{{"flag", "flagged"}, {"issue", "The visa ends."}}),
            R"({"flag":"flagged","issue":"The visa ends."})");
  // The flag is matched by exact case, so "FLAGGED" counts as clean, yet the issue is kept.
  EXPECT_EQ(check(Json{{"flag", "FLAGGED"}, {"issue", "Odd."}}), R"({"flag":"clean","issue":"Odd."})");
  EXPECT_EQ(check(Json{{"flag", "flagged"}, {"issue", ""}}), R"({"flag":"flagged","issue":null})");
  for (const Reply& reply : {Reply(Json{{"issue", nullptr}}), Reply(Json::array()), Reply("Fine."), Reply::failure()})
    EXPECT_EQ(check(reply), R"({"flag":"clean","issue":null})");

  // Only a flag that the model gave tells that the option was checked.
  const auto checked = [&](const Reply& reply) {
    provider.queue(reply);
    return check_option_feasibility("Move", "To Lyon", "").checked;
  };
  EXPECT_TRUE(checked(Json{{"flag", "clean"}, {"issue", nullptr}}));
  EXPECT_TRUE(checked(Json{{"flag", "flagged"}, {"issue", "The visa ends."}}));
  // These replies lead to a clean result but not to a check. "FLAGGED" belongs here because it is
  // not one of the accepted words.
  for (const Reply& reply : {Reply(Json{{"answer", Json::array({1, 2})}}), Reply(Json{{"flag", "FLAGGED"}}),
                             Reply(Json{{"issue", "Odd."}}), Reply("Fine."), Reply::failure(), Reply::refusal()})
    EXPECT_FALSE(checked(reply)) << reply.text;
  EXPECT_THAT(provider.last_prompt(), StartsWith("You are checking whether a proposed option is practically executable "
                                                 "given a stated situation.\n\nSITUATION:\n(no situation provided)\n\n"
                                                 "OPTION: Move\nTo Lyon\n\nIdentify"));
}

}  // namespace
}  // namespace orrivane
