#include "engine/dialogue/waiting.h"

#include <gmock/gmock.h>

namespace orrivane {
namespace {

constexpr auto RULE = "Managers shall assign night shifts when orders are late";

/// A state that holds the rule in every place that a later yes could take it up from, and a premise on offer beside.
Json holding_everywhere() {
  return {{"current_phase", 3},
          {"affirmed", true},
          {"awaiting_org_confirm", RULE},
          {"pending_ratify_premise", "A promise binds"},
          {UNTESTED_EXTRACTION, {{"formal_maxim", RULE}, {"maxim_complete", true}}},
          {"stored_data",
           {{"candidate_maxim", RULE},
            {"formal_maxim", RULE},
            {"awaiting_rule_confirm", RULE},
            {"test_unfinished", true},
            {"llm_verdict", "UNKNOWN"},
            {"latent_end", "ship on time"}}}};
}

TEST(Waiting, ALetGoLeavesNothingThatALaterYesCouldTakeUp) {
  for (const Track track : {Track::INDIVIDUAL, Track::ORGANIZATION}) {
    Json state = holding_everywhere();
    EXPECT_TRUE(what_waits(state, track).has_value()) << name_of(track);
    EXPECT_EQ(let_go_waiting(state, track), RULE) << "the premise is no candidate";
    EXPECT_EQ(what_waits(state, track), std::nullopt) << name_of(track);
    const Json& stored = state["stored_data"];
    for (const char* key : {"candidate_maxim", "formal_maxim", "awaiting_rule_confirm"})
      EXPECT_EQ(json::text(stored, key), "") << key;
    EXPECT_FALSE(json::has(stored, "test_unfinished"));
    EXPECT_FALSE(json::has(state, UNTESTED_EXTRACTION));
    EXPECT_FALSE(json::truthy(state, "affirmed"));
    EXPECT_EQ(json::integer(state, "current_phase"), 2);
    EXPECT_EQ(json::text(stored, "latent_end"), "ship on time") << "what was found on the way stays";
  }
}

}  // namespace
}  // namespace orrivane
