/*
 * With a provider setting under which no model call yields a usable answer, calls the steps of a
 * dialogue one after another and checks that none lets the failure out: each hands back a fixed
 * value its caller can go on with. The text the steps print gathers meanwhile and is searched at
 * the end for the tag of each.
 */
#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "engine/socratic/casual.h"
#include "engine/socratic/distiller.h"
#include "engine/socratic/phase_1.h"
#include "engine/socratic/phase_2.h"
#include "engine/socratic/phase_3.h"
#include "engine/socratic/reconciliation.h"
#include "engine/socratic/self_defense.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::HasSubstr;

TEST(BrokenRouting, EveryStepReportsItAndGivesItsFixedReply) {
  test::sandbox().configure("DEPLOYER_PROVIDER", 5);
  // Phase 2 must answer NEEDS_CLARIFICATION although a formal_maxim is stored here, so a failed
  // call does not pass an old maxim on as its own result.
  Json stored = {{"formal_maxim", "I may lie."}};

  EXPECT_EQ(extract_phase_1_facts("", "hello").voice_response,
            said_in_place({"confirmation", "I am ready to record that."}));
  EXPECT_THAT(json::text(extract_phase_1_moral_opening("", "hello"), "voice_response"), HasSubstr("whose choice"));
  EXPECT_EQ(extract_phase_2_moral_analysis("", "hello", stored)["formal_maxim"], "NEEDS_CLARIFICATION");
  EXPECT_EQ(extract_phase_3_verification("", stored)["llm_verdict"], "UNKNOWN");
  EXPECT_THAT(_reconcile_verdicts({"m", "HARD_VETO", "APPROVED", ""}), HasSubstr("concluded hard veto"));
  EXPECT_THAT(generate_casual_response("hello"), HasSubstr("Could you rephrase"));
  EXPECT_EQ(call_distiller("hello").latent_end, "hello");
  EXPECT_EQ(_reformulate_maxim_lsd("hello"), "hello");
  EXPECT_EQ(_audit_rule_argument("hello"), "");

  for (const auto* tag :
       {"[CLASSIFICATION LLM ERROR]: ", "[SHAKER ERROR]: ", "[PHASE 1 MORAL OPENING ERROR]: ", "[PHASE 2 ERROR]: ",
        "[PHASE 3 ERROR]: ", "[RECONCILIATION ERROR]: ", "[CASUAL RESPONSE ERROR]: ", "[DISTILLER ERROR]: ",
        "[LSD SKIP]: ", "[ARGUMENT AUDIT SKIP]: "}) {
    EXPECT_THAT(test::printed(), HasSubstr(tag));
  }
}

}  // namespace
}  // namespace orrivane
