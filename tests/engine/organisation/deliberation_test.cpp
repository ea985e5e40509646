/*
 * Takes a deliberation from its opening, through linked options and an announced cutoff, to the
 * reveal and the decision. The clock is frozen and moved by hand, because locks and recent edits
 * depend on differences of a millisecond. A context has to be created and its cutoff announced
 * before it can lock, and an assessment that succeeds then reveals it. Other tests feed the
 * assessment replies it can't use and check that nothing is stored or revealed.
 */
#include "engine/organisation/deliberation.h"

#include <limits>

#include "engine/organisation/attributed_ends.h"
#include "engine/organisation/option_assessment.h"
#include "support/lists.h"
#include "tests/engine/organisation/team.h"

namespace orrivane {
namespace {

using namespace testing;

constexpr std::int64_t START = 1'700'000'000'000;
// The earliest cutoff that is accepted for an announcement made at START.
constexpr std::int64_t CUTOFF = START + MIN_NOTICE_MS;

// Tests the tolerant side of the parser: prose before the JSON and a lower-case severity are
// accepted, while the entry without a severity and the bare 3 are dropped, leaving BOUGH_CARE
// alone.
constexpr auto ENDS_CARE =
    R"(Here: {"impacts": [{"id": "BOUGH_CARE", "severity": "destroy"}, {"id": "ROOT_JUSTICE"}, 3]})";
// An empty list is a valid answer that says nothing is harmed; a null in its place is refused
// further down.
constexpr auto HARMLESS = R"({"impacts": []})";

class Deliberation : public test::Team {
 protected:
  Deliberation() {
    // The clock has to be frozen before the context is created, or its times would come from the
    // real clock.
    set_time(START);
    context = create_deliberation_context(driver, "Who covers nights?");
  }

  static void set_time(std::int64_t milliseconds) { test::sandbox().clock.freeze_at(milliseconds); }
  void lock() {
    set_deliberation_cutoff(driver, context, CUTOFF);
    // One millisecond past the cutoff, since a context is not yet locked at the cutoff itself.
    set_time(CUTOFF + 1);
  }
  // Gives an empty string when no context is locked.
  std::string locked_by() { return _get_active_locked_context(driver).value_or(LockedContext{}).id; }
  OrgOptionAssessment assess(std::string_view name, std::string_view proposer = "ann") {
    return assess_org_option_impact(name, "", proposer, driver, context);
  }
  DeliberationContextSummary summary() { return get_deliberation_context_state(driver, context); }

  std::string context;
};

// A vetoed option leaves the state OPEN; the first permitted one makes it PARTIALLY_CLEARED. The
// verdict may be in lower case, but " permitted" with its leading space is refused.
TEST_F(Deliberation, GoesFromOpenThroughClearedToClosed) {
  // Sixteen hex digits with a 4 in the thirteenth place, as at the start of a version 4 UUID.
  EXPECT_THAT(context, MatchesRegex("CTX_[0-9A-F]{12}4[0-9A-F]{3}"));
  for (const char* id : {"a", "b", "c"}) graph.node("ManifoldPoint", id, {{"formal_maxim", id}});
  EXPECT_TRUE(link_option_to_context(driver, context, "b", "VETOED"));
  EXPECT_FALSE(link_option_to_context(driver, context, "a", " permitted"));
  EXPECT_FALSE(link_option_to_context(driver, context, "missing", "PERMITTED"));
  EXPECT_EQ(summary().state, DeliberationState::OPEN);

  EXPECT_TRUE(link_option_to_context(driver, context, "c", "permitted"));
  EXPECT_EQ(summary().state, DeliberationState::PARTIALLY_CLEARED);
  const std::string decision = close_deliberation_context(driver, context, "c", "cheapest");
  // Linking still works after the close and raises the count of permitted options to 2, but the
  // state stays closed. The options come back as c, a, the order in which they were linked.
  EXPECT_TRUE(link_option_to_context(driver, context, "a", "PERMITTED"));
  EXPECT_THAT(lists::map(get_permitted_options(driver, context), &PermittedOption::maxim), ElementsAre("c", "a"));
  EXPECT_EQ(Json(summary()), (Json{{"context_id", context},
                                   {"state", "closed"},
                                   {"problem_statement", "Who covers nights?"},
                                   {"permitted_count", 2},
                                   {"vetoed_count", 1},
                                   {"decision_id", decision}}));

  EXPECT_THROW(close_deliberation_context(driver, "CTX_0", "c"), UnknownContext);
  EXPECT_EQ(graph.count("(:Decision)"), 1);
  EXPECT_EQ(Json(get_deliberation_context_state(driver, "CTX_0")), (Json{{"error", "Context CTX_0 not found"}}));
}

TEST_F(Deliberation, ACutoffNeedsThreeDaysFromTheFirstAnnouncement) {
  // Hours are rounded down: one millisecond short of 72 hours is 71h, and one millisecond before
  // the announcement is -1h, not 0h. Subtracting START from the smallest 64-bit value would
  // overflow to a positive notice; the expected digits are those of that smallest value itself,
  // about -2562047788015 hours.
  const std::pair<std::int64_t, const char*> too_soon[]{
      {CUTOFF - 1, "at least 3 day(s) after announcement — got 71h notice."},
      {START - 1, "got -1h notice."},
      {std::numeric_limits<std::int64_t>::min(), "got -25620477"},
  };
  for (const auto& refused : too_soon) {
    EXPECT_THAT([&] { set_deliberation_cutoff(driver, context, refused.first); },
                ThrowsMessage<std::invalid_argument>(HasSubstr(refused.second)));
  }
  // A refused cutoff must not count as an announcement, or the notice period would already be
  // running.
  EXPECT_EQ(graph.property("DeliberationContext", context, "announced_at"), 0);
  EXPECT_THROW(set_deliberation_cutoff(driver, "CTX_0", CUTOFF), UnknownContext);

  set_deliberation_cutoff(driver, context, 2 * CUTOFF);
  set_time(CUTOFF);
  // Accepted although it leaves no time from now, because notice is counted from the first
  // announcement at START and that makes exactly three days.
  set_deliberation_cutoff(driver, context, CUTOFF);
  EXPECT_EQ(locked_by(), "");
  EXPECT_FALSE(_reveal_deliberation_context(driver, context));
  set_time(CUTOFF + 1);
  EXPECT_EQ(locked_by(), context);
}

TEST_F(Deliberation, TheNewestLockHoldsUntilItIsRevealedOrClosed) {
  lock();
  const std::string newer = create_deliberation_context(driver, "And weekends?");
  set_deliberation_cutoff(driver, newer, 2 * CUTOFF);
  // The newer context has a cutoff but has not reached it, so it can't hide the older lock yet.
  EXPECT_EQ(locked_by(), context);
  set_time(2 * CUTOFF + 1);
  EXPECT_EQ(locked_by(), newer);
  EXPECT_TRUE(_reveal_deliberation_context(driver, newer));
  EXPECT_EQ(locked_by(), context);
  // No option is called "Nobody", and the context is closed and its lock released all the same.
  close_deliberation_context(driver, context, "Nobody");
  EXPECT_EQ(locked_by(), "");
}

TEST_F(Deliberation, AnOptionIsKeptOnceUnderItsNameWithItsLatestVerdict) {
  // The same harm to BOUGH_CARE is vetoed when ann proposes it, since bo has an end there, but
  // permitted when bo proposes it. The second verdict replaces the first on the same node.
  provider.queue(ENDS_CARE, ENDS_CARE, HARMLESS);
  const OrgOptionAssessment vetoed = assess("Stop Bo’s visits");
  // The prompt gets a straight apostrophe, so that it can't be mistaken for the closing quote,
  // while the stored maxim keeps the curly one.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("“Stop Bo's visits”\nDESCRIPTION: (no additional"));
  EXPECT_THAT(vetoed.affected_agents, ElementsAre("bo"));
  EXPECT_EQ(vetoed.impact_list, Json::parse(R"([{"id": "BOUGH_CARE", "severity": "destroy"}])"));
  EXPECT_EQ(summary().vetoed_count, 1);

  EXPECT_EQ(assess("Stop Bo’s visits", "bo").verdict, Verdict::ASYMMETRIC);
  EXPECT_THAT(get_permitted_options(driver, context),
              ElementsAre(FieldsAre(MatchesRegex("MP_ORG_[0-9A-F]{12}"), "Stop Bo’s visits", "PERMITTED", START)));
  // Assessed without a context, the option gets a verdict but is not stored: the one ManifoldPoint
  // is still the earlier option.
  EXPECT_EQ(assess_org_option_impact("Do nothing", "", "ann", driver).verdict, Verdict::COEXISTS);
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 1);

  // Beside an entry that can be read, one that can't is left out of the test and counted, never weighed as neutral.
  provider.queue(R"({"impacts": [{"id": "BOUGH_CARE", "severity": "destroy"}, {"id": "BOUGH_MASTERY", "severity":
      "SEVER"}, {"id": "BOUGH_MASTERY", "severity": "NEUTRAL"}]})");
  const OrgOptionAssessment partly = assess_org_option_impact("Close the shop", "", "ann", driver);
  EXPECT_EQ(partly.impact_list.size(), 2);
  EXPECT_EQ(Json(partly)["unreadable_ratings"], 1);
}

TEST_F(Deliberation, AnOptionThatWasNotTestedOrKeptRevealsNothing) {
  lock();
  // The last reply has two entries and neither can be read, so there is nothing to test; one
  // readable entry would have been enough.
  for (const test::Reply& reply : std::vector<test::Reply>{
           test::Reply::failure(), "No idea.", "[]", R"({"impacts": null})", R"({"impacts": [{"id": "bough_care"}]})",
           R"({"impacts": [{"id": "BOUGH_CARE", "severity": "SEVER"}, {"id": "BOUGH_MASTERY"}]})"}) {
    provider.queue(reply);
    EXPECT_THAT([&] { assess("Anything"); }, ThrowsMessage<std::runtime_error>("The option could not be rated."));
  }
  provider.otherwise(HARMLESS);
  // Here the rating succeeds and the storing fails. The reveal has to depend on both, so the
  // context is still locked at the end.
  graph.break_column("ManifoldPoint", "verdict");
  EXPECT_THROW(assess("Anything"), GraphError);
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 0);
  EXPECT_EQ(locked_by(), context);
}

TEST_F(Deliberation, OfTwoMembersWhoAssessAtOnceOneRevealsTheEditsOfTheNoticePeriod) {
  set_deliberation_cutoff(driver, context, CUTOFF);
  // Written in the same millisecond as the announcement, so it is no edit of the notice period;
  // the one at START + 1 is. The leaf added after that is declared by cy and attributed by nobody,
  // so it is not reported either.
  write_attributed_end(driver, "bo", "At the announcement", "", "BOUGH_CARE", "cy");
  set_time(START + 1);
  write_attributed_end(driver, "bo", "Rest", "", "BOUGH_VITALITY", "ann");
  graph.leaf("own", "Declared", "BOUGH_CARE", 0.8, {{"contributor", "cy"}});
  set_time(CUTOFF + 1);

  provider.otherwise(HARMLESS);
  OrgOptionAssessment one;
  OrgOptionAssessment other;
  at_once([&] { one = assess("Share nights"); }, [&] { other = assess("Share nights", "cy"); });
  // Exactly one of the two may reveal the context and carry the edits; which one depends on
  // timing, so the test picks it by its flag. Both assess the same name, which leaves one stored
  // option.
  EXPECT_NE(one.revealed, other.revealed);
  const Json edit{{"name", "Rest"}, {"bough_id", "BOUGH_VITALITY"}, {"created_at", START + 1}};
  EXPECT_EQ(Json((one.revealed ? one : other).recent_edits), (Json{{"ann", Json::array({edit})}}));
  EXPECT_THAT(_flag_recent_edits(driver, context, {"cy"}), IsEmpty());
  EXPECT_EQ(graph.count("(:ManifoldPoint)"), 1);
  EXPECT_EQ(locked_by(), "");
}

}  // namespace
}  // namespace orrivane
