#include "engine/dialogue/waiting.h"

#include <gmock/gmock.h>

#include "engine/dialogue/progress.h"
#include "engine/dialogue/untested.h"

namespace orrivane {
namespace {

using testing::Optional;

constexpr auto RULE = "Managers shall assign night shifts when orders are late";
constexpr auto MAXIM = "One ought to keep a promise when it has become costly";
constexpr auto PREMISE = "A promise binds";

/// A state of an older build that holds the rule in every key that its gates read, and a premise on offer beside.
Json holding_everywhere() {
  return {{"current_phase", 3},
          {"affirmed", true},
          {"awaiting_org_confirm", RULE},
          {"pending_ratify_premise", PREMISE},
          {"untested_extraction", {{"formal_maxim", RULE}, {"maxim_complete", true}}},
          {"stored_data",
           {{"candidate_maxim", RULE},
            {"formal_maxim", RULE},
            {"awaiting_rule_confirm", RULE},
            {"test_unfinished", true},
            {"llm_verdict", "UNKNOWN"},
            {"latent_end", "ship on time"}}}};
}

TEST(Waiting, AnOlderStateIsReadOnceIntoTheRecordInTheOrderItsGatesHeardIt) {
  const Json phase_2 = {{"current_phase", 2}, {"stored_data", {{"candidate_maxim", MAXIM}}}};
  const Json untested = {{"current_phase", 2},
                         {"affirmed", true},
                         {"untested_extraction", {{"formal_maxim", MAXIM}}},
                         {"stored_data", {{"candidate_maxim", MAXIM}}}};
  const Json unverified = {{"current_phase", 3},
                           {"stored_data", {{"formal_maxim", MAXIM}, {"llm_verdict", "UNKNOWN"}}}};
  const struct {
    const char* name;
    Json state;
    Track track;
    std::optional<Waiting> waits;
  } cases[]{
      {"everything, on the organisation track", holding_everywhere(), Track::ORGANIZATION,
       Waiting{Awaiting::PREMISE, PREMISE}},
      {"a candidate of Phase 2", phase_2, Track::INDIVIDUAL, Waiting{Awaiting::RATIFICATION, MAXIM}},
      {"a test that came to no verdict", untested, Track::INDIVIDUAL, Waiting{Awaiting::RATING_AGAIN, MAXIM}},
      {"a verification that found nothing", unverified, Track::INDIVIDUAL, Waiting{Awaiting::RATING_AGAIN, MAXIM}},
      {"a candidate of Phase 1",
       {{"current_phase", 1}, {"stored_data", {{"candidate_maxim", MAXIM}}}},
       Track::INDIVIDUAL,
       std::nullopt},
  };
  for (const auto& [name, older, track, waits] : cases) {
    SCOPED_TRACE(name);
    Json state = older;
    read_older_waiting(state, track);
    EXPECT_EQ(what_waits(state), waits);
    // Read once: a state that has the record is left as it is, and the older keys are no second source.
    const Json read = state;
    read_older_waiting(state, track);
    EXPECT_EQ(state, read);
    let_go_waiting(state);
    state["pending_ratify_premise"] = PREMISE;
    state["awaiting_org_confirm"] = RULE;
    state["stored_data"].update({{"candidate_maxim", MAXIM}, {"llm_verdict", "UNKNOWN"}});
    state["current_phase"] = 3;
    read_older_waiting(state, track);
    EXPECT_EQ(what_waits(state), std::nullopt);
  }
  Json state = holding_everywhere();
  read_older_waiting(state, Track::ORGANIZATION);
  EXPECT_EQ(settle_pending_premise(state, "yes"), PREMISE);
  EXPECT_EQ(what_waits(state), (Waiting{Awaiting::RULE_CONFIRMATION, RULE})) << "the rule waits under the premise";
}

TEST(Waiting, AReconstructionKeptInTheKeyOfItsTimeTakesThePlaceOfWhatWaitedAndIsReadOnce) {
  constexpr auto ORIGINAL = "keep promises";
  for (const bool has_record : {false, true}) {
    SCOPED_TRACE(has_record ? "beside the record" : "before the record");
    Json state = {{"current_phase", 2},
                  {"stored_data", {{"candidate_maxim", MAXIM}}},
                  {"awaiting_lsd_confirm", {{"original", ORIGINAL}, {"restated", RULE}}}};
    if (has_record) put_to_person(state, Awaiting::RATIFICATION, MAXIM);
    read_older_waiting(state, Track::INDIVIDUAL);
    EXPECT_EQ(what_waits(state), (Waiting{Awaiting::RECONSTRUCTION, RULE}));
    EXPECT_EQ(reconstructed_original(state), ORIGINAL);
    EXPECT_FALSE(json::has(state, "awaiting_lsd_confirm"));
    // A cancel lets go of it, and the candidate that it stood in place of is not found under it.
    let_go_waiting(state);
    EXPECT_EQ(what_waits(state), std::nullopt);
    EXPECT_EQ(reconstructed_original(state), "");
    EXPECT_EQ(on_the_table(state).candidate, "");
  }
}

TEST(Waiting, WhatWaitsIsTheRecordAloneWhateverTheKeysThatThePhasesKeepSay) {
  // The phases' own keys say that a candidate, a rule and an untested test wait; the record says that nothing does.
  Json state = holding_everywhere();
  state[WAITING] = Json::object();
  EXPECT_EQ(what_waits(state), std::nullopt);
  EXPECT_FALSE(awaits_test_again(state));
  EXPECT_EQ(on_the_table(state).candidate, "");
  EXPECT_EQ(cancel_untested(state, "Cancel", Track::ORGANIZATION), std::nullopt);
  EXPECT_EQ(settle_pending_premise(state, "yes"), std::nullopt);

  // Where they disagree with it, the record wins: a consent to test again tests what waits.
  put_to_person(state, Awaiting::RATING_AGAIN, MAXIM);
  EXPECT_EQ(phase_for_line(state, "yes"), 3);
  EXPECT_EQ(state["stored_data"]["formal_maxim"], MAXIM);
  state["stored_data"]["formal_maxim"] = RULE;
  EXPECT_EQ(phase_for_line(state, "why did it fail"), 2);
  EXPECT_EQ(what_waits(state), (Waiting{Awaiting::RATIFICATION, MAXIM})) << "kept on the table for ratification";
}

TEST(Waiting, ALetGoLeavesNothingThatALaterYesCouldTakeUp) {
  for (const Track track : {Track::INDIVIDUAL, Track::ORGANIZATION}) {
    Json state = holding_everywhere();
    read_older_waiting(state, track);
    EXPECT_TRUE(what_waits(state).has_value()) << name_of(track);
    EXPECT_EQ(let_go_waiting(state), RULE) << "the premise is no candidate";
    EXPECT_EQ(what_waits(state), std::nullopt) << name_of(track);
    EXPECT_TRUE(on_the_table(state).let_go) << "no line of the dialogue stands in for it";
    const Json& stored = state["stored_data"];
    for (const char* key : {"candidate_maxim", "formal_maxim", "awaiting_rule_confirm"})
      EXPECT_EQ(json::text(stored, key), "") << key;
    EXPECT_FALSE(json::truthy(state, "affirmed"));
    EXPECT_EQ(json::integer(state, "current_phase"), 2);
    EXPECT_EQ(json::text(stored, "latent_end"), "ship on time") << "what was found on the way stays";

    // A phase's record that puts nothing keeps the let-go; one that puts a candidate ends it.
    put_phase_offer(state, {{"candidate_maxim", ""}, {"move", "QUESTION"}}, 2);
    EXPECT_TRUE(on_the_table(state).let_go);
    put_phase_offer(state, {{"candidate_maxim", MAXIM}, {"pending_ratify_premise", PREMISE}}, 2);
    EXPECT_EQ(what_waits(state), (Waiting{Awaiting::PREMISE, PREMISE}));
    EXPECT_THAT(candidate_at(state, Awaiting::RATIFICATION), Optional(std::string(MAXIM)));
    EXPECT_FALSE(on_the_table(state).let_go);
    // An analysis that never came back changes nothing.
    put_phase_offer(state, {{"candidate_maxim", ""}, {"transception_status", "TRANSCEPTION_FAILED"}}, 2);
    EXPECT_THAT(candidate_at(state, Awaiting::RATIFICATION), Optional(std::string(MAXIM)));
  }
}

}  // namespace
}  // namespace orrivane
