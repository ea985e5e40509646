/*
 * Runs team comparison turns against scripted replies and checks both the result and the prompts
 * that led to it. A full turn takes two replies from the queue, a reading in JSON and then the
 * counsellor's answer, while a turn that ends early takes one. The provider is not passed to the
 * turn, so it has to be created and queued first.
 */
#include "engine/organisation/team_comparison.h"

#include <gmock/gmock.h>

#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using namespace testing;

TEST(TeamComparison, ReadsTheFairnessDataAndThenExplainsIt) {
  test::ScriptedProvider provider;
  // Holds entries of the wrong type on purpose: the number in the ranking and the bare string
  // among the standings are dropped, which leaves "B > A" and Bo alone.
  provider.queue(Json::parse(R"({"primary_tension": null, "pedagogical_move": "PROPOSE", "ks_ranking": ["B", 1, "A"],
      "contributor_standings": ["stray", {"id": "bo", "key_concern": "visits"}], "affected_party_exposure": "none",
      "search_query": ""})"),
                 " B is fairer. ");
  // The empty second option must still print, as "?" with a distance of 0.0000. Mastery has no
  // severity and is left out of the impacts.
  const Json options = Json::parse(R"([{"name": "A", "verdict": "ASYMMETRIC", "ks_delta": 0.25,
      "ks_fractions": {"cy": 0.5, "bo": 0}, "affected_agents": ["bo"],
      "impact_list": [{"id": "BOUGH_CARE", "severity": "STRAIN"}, {"id": "BOUGH_MASTERY"}]}, {}])");
  std::vector<std::string> history(12, "Counselor: Go on.");
  // Makes thirteen lines with this one the oldest, so it must fall out of both prompts.
  history.insert(history.begin(), "Team: Forgotten");

  EXPECT_THAT(run_team_comparison_turn(options, history, "Which?"),
              FieldsAre(Optional(StrEq("B is fairer.")), std::nullopt));
  EXPECT_THAT(provider.prompts(), Each(Not(HasSubstr("Forgotten"))));
  EXPECT_THAT(provider.prompts().front(),
              HasSubstr("ASSESSMENTS:\n\n  OPTION: A  [ASYMMETRIC]\n    KS fairness distance (lower = fairer): 0.2500\n"
                        "    Agent freedom retention: bo: 0.00, cy: 0.50\n    Blocked agents: bo\n"
                        "    Domain impacts: Care (strain)\n\n  OPTION: ?  [?]\n"
                        "    KS fairness distance (lower = fairer): 0.0000\n\nDIALOGUE SO FAR:\n"));
  EXPECT_THAT(
      provider.last_prompt(),
      AllOf(HasSubstr("relevant tension\nCONTRIBUTOR STANDINGS:\n  bo: ? fairness position — visits\n\nAFFECTED "
                      "PARTY EXPOSURE:\n  (none flagged)\nOPTIONS RANKED BY FAIRNESS: B > A\n"),
            HasSubstr("INSTRUCTION: The team appears to be stuck."), EndsWith("\nTeam: Which?\nCounselor:")));
}

TEST(TeamComparison, ASearchOrAFailedReadingEndsTheTurnAfterOneCall) {
  test::ScriptedProvider provider;
  // One reply for each of the two turns below: the search request ends the first, the failure ends
  // the second.
  provider.queue(Json{{"search_query", "night pay"}}, test::Reply::failure());
  EXPECT_THAT(run_team_comparison_turn({}, {}, "Is it legal?"), FieldsAre(std::nullopt, Optional(StrEq("night pay"))));
  EXPECT_EQ(run_team_comparison_turn({}, {}, "Is it legal?", "It is.").response,
            "[Team comparison unavailable — Gemini error]");
  EXPECT_THAT(provider.prompts(), ElementsAre(_, HasSubstr("search results.]\nIt is.\n---\nDIALOGUE SO FAR:")));
}

TEST(TeamComparison, ACounsellorWhoAnswersWithARecordSpeaksThroughIt) {
  test::ScriptedProvider provider;
  // A filled voice_response wins over response, an empty one gives way to it, and a reply with
  // neither gives an empty text, not a missing one.
  const std::vector<std::pair<Json, std::string>> replies{
      {{{"voice_response", " B is fairer. "}, {"response", "Unread."}}, "B is fairer."},
      {{{"voice_response", ""}, {"response", "A is fairer."}}, "A is fairer."},
      {{{"answer", {1, 2}}}, ""},
      {Json::array({"B"}), ""},
  };
  for (const auto& [reply, said] : replies) {
    provider.queue(Json{{"pedagogical_move", "EXPLAIN"}}, reply);
    EXPECT_EQ(run_team_comparison_turn({}, {}, "Which?").response, said) << reply;
  }
}

}  // namespace
}  // namespace orrivane
