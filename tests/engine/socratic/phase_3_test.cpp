#include "engine/socratic/phase_3.h"

#include <gmock/gmock.h>

#include "engine/core/model_output.h"
#include "engine/core/stand_in.h"
#include "engine/socratic/reconciliation.h"
#include "tests/harness/reply_corpus.h"
#include "tests/harness/reply_layouts.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr auto NARRATIVE = "RATIONALLY UNACCEPTABLE: none.";

TEST(Phase3, DeliversTheNarrativeWithItsVerdict) {
  test::ScriptedProvider provider;
  provider.queue(fmt::format("\n{} ### Verdict", NARRATIVE));
  const Json stored = {{"formal_maxim", "I may lie."},
                       {"latent_end", "peace"},
                       {"epistemic_grounding", {{"epistemic_maxim", "Trust me"}}}};

  const Json result =
      extract_phase_3_verification("cut" + std::string(596, 'x') + "it's", stored, {.context_block = "BLOCK"});

  EXPECT_EQ(result["voice_response"], NARRATIVE);
  EXPECT_EQ(result["llm_verdict"], "SOFT_FAIL");
  EXPECT_EQ(result["is_affirmed"], true);
  EXPECT_EQ(result["latent_end"], "peace");
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("TESTED: \"I may lie.\"\n\nEPISTEMIC GROUNDING"), HasSubstr("manifold: unknown\n"),
                    HasSubstr("\nBLOCK\n\nPERSON'S SITUATION: xxx"), HasSubstr("it’s\n\nOUTPUT")));
  EXPECT_THAT(test::printed(), HasSubstr("[ROUTING]: CI_TEST"));
}

TEST(Phase3, NoFindingIsNoVerdict) {
  test::ScriptedProvider provider;
  // A call that failed is told as one; a reply too short to be a narrative, as an empty finding.
  constexpr auto FAILED = "No narrative came back from the model, because the call failed or was refused";
  for (const auto& [reply, told] : std::vector<std::pair<test::Reply, std::string_view>>{
           {test::Reply::failure(), FAILED},
           {test::Reply::refusal(), FAILED},
           {std::string(29, 'x'), "Empty CI finding"},
       }) {
    provider.queue(reply);
    const Json result = extract_phase_3_verification("", {{"formal_maxim", "I may lie."}, {"llm_verdict", "APPROVED"}});
    EXPECT_EQ(result["llm_verdict"], "UNKNOWN");
    EXPECT_EQ(result["is_affirmed"], false);
    EXPECT_EQ(result["phase_complete"], false);
    EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr(fmt::format("[PHASE 3 ERROR]: {}", told)));
    if (told == FAILED) {
      EXPECT_THAT(json::text(result, "voice_response"),
                  testing::StartsWith("No narrative came back from the model for this maxim, because the call failed "
                                      "or was refused: this is not a verdict, and the wording is not at fault."));
    }
  }
}

TEST(Phase3, ANarrativeWhoseConclusionCouldNotBeReadIsShownAndLeavesTheVerdictToThePhysics) {
  test::ScriptedProvider provider;
  for (const std::string_view reply : {
           "A self-defeating rule, since nobody would lend again.",
           "STEP 2: SELF-DEFEATING: lending ends. STEP 2: RATIONALLY UNACCEPTABLE: it limps.",
           "STEP 1: Trust. STEP 2: Lending survives. STEP 3: That is what makes it rationally unacceptable.",
       }) {
    provider.queue(std::string(reply));
    const Json result = extract_phase_3_verification("", {{"formal_maxim", "I may lie."}, {"llm_verdict", "APPROVED"}});
    EXPECT_EQ(result["llm_verdict"], "UNKNOWN") << reply << ": nothing is compared with it";
    EXPECT_EQ(result["is_affirmed"], true) << reply << ": the moral test runs";
    EXPECT_EQ(result["formal_maxim"], "I may lie.");
    EXPECT_EQ(json::text(result, "voice_response"),
              fmt::format("{}\n\nThe narrative's own conclusion could not be read, so nothing is compared with it: "
                          "the structural physics decide this verdict.",
                          reply));
    EXPECT_THAT(test::sandbox().console.take_output(), HasSubstr("so its conclusion could not be read"));
  }
}

TEST(Phase3, AReplyThatTakesNoStepOfTheTestHoldsNoVerdict) {
  test::ScriptedProvider provider;
  // A narrative that names no contradiction is not said to approve: only the ratings can.
  const std::tuple<std::string, std::string, std::string> CASES[] = {
      {"I would rather not put it that way, if I may.", "UNKNOWN", "[LLM VERDICT]: none"},
      {"Step 1: trust. Step 2: it survives. Step 3: she can rely on you.", "APPROVED",
       "[LLM VERDICT]: no contradiction named"},
      {"This principle depends on trust, which survives the rule.", "APPROVED",
       "[LLM VERDICT]: no contradiction named"},
  };
  for (const auto& [reply, verdict, told] : CASES) {
    provider.queue(reply);
    const Json result = extract_phase_3_verification("", {{"formal_maxim", "I may lie."}});
    EXPECT_EQ(result["llm_verdict"], verdict) << reply;
    EXPECT_EQ(result["voice_response"], reply);
    EXPECT_EQ(result["is_affirmed"], true);
    const std::string printed = test::sandbox().console.take_output();
    EXPECT_THAT(printed, AllOf(HasSubstr(told), Not(HasSubstr("[LLM VERDICT]: APPROVED")))) << reply;
  }
}

TEST(Phase3, AShortMaximAndAnOrganisationsRuleNeedNoModel) {
  const test::ScriptedProvider provider;
  for (const Track track : {Track::INDIVIDUAL, Track::ORGANIZATION}) {
    const Json again = extract_phase_3_verification("", {{"formal_maxim", "I may lié"}}, {.orrivane_mode = track});
    EXPECT_EQ(again["is_affirmed"], false);
    EXPECT_EQ(again["phase_complete"], true);
  }
  const Json confirmed =
      extract_phase_3_verification("", {{"formal_maxim", "All report"}}, {.orrivane_mode = Track::ORGANIZATION});
  EXPECT_EQ(confirmed["voice_response"], "Rule confirmed: “All report”\n\nRunning the interference check now.");
  EXPECT_EQ(confirmed["is_affirmed"], true);
  EXPECT_FALSE(confirmed.contains("llm_verdict"));
  EXPECT_TRUE(provider.requests().empty());
}

TEST(Phase3, TestsABeliefNorm) {
  test::ScriptedProvider provider;
  provider.queue(NARRATIVE, "too short");
  // A norm too short to test is asked for again, and judged by nothing.
  const EpistemicTestResult again = extract_phase_3_epistemic("", "Trust all", "");
  EXPECT_THAT(again.voice_response, HasSubstr("once more?"));
  EXPECT_FALSE(again.ran);
  EXPECT_EQ(extract_phase_3_epistemic("it's", "Trust all.", "tea").voice_response, NARRATIVE);
  EXPECT_THAT(provider.last_prompt(), AllOf(testing::StartsWith("EPISTEMIC NORM TO TEST: \"Trust all.\"\n\n"),
                                            HasSubstr("EPISTEMIC CONTEXT: it’s\nTOPIC: tea\n\n")));
  const EpistemicTestResult unfound = extract_phase_3_epistemic("", "Trust all.", "");
  EXPECT_THAT(unfound.voice_response, HasSubstr("could not complete"));
  EXPECT_FALSE(unfound.ran);
}

TEST(NarrativeVerdict, IsTheLabelThatOpensStep2) {
  using enum Verdict;
  constexpr auto STEP_1 = "STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\nThis principle depends on lending.\n\n";
  constexpr auto STEP_3 = "\n\nSTEP 3 — WHAT THIS MEANS FOR YOUR SITUATION:\nNobody will lend you a thing.";
  const auto laid_out = [&](std::string_view step_2) { return fmt::format("{}{}{}", STEP_1, step_2, STEP_3); };
  for (const auto& [narrative, verdict] : std::vector<std::pair<std::string, std::optional<Verdict>>>{
           {"", APPROVED},
           {laid_out("STEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\nSELF-DEFEATING: nobody could lend."), HARD_VETO},
           {laid_out("**STEP 2 — WHAT THE FORMAL CONDITION PRODUCES:** RATIONALLY UNACCEPTABLE: lending survives, "
                     "corrupted."),
            SOFT_FAIL},
           {laid_out("STEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\n\n**Self-defeating:** lending ends."), HARD_VETO},
           {"STEP 1: Trust. STEP 2: RATIONALLY UNACCEPTABLE: lending limps on. STEP 3: You pay.", SOFT_FAIL},
           // The label at its place decides: the other code's words in its reason take nothing from it.
           {"STEP 1: Trust. STEP 2: RATIONALLY UNACCEPTABLE: though it is not self-defeating. STEP 3: You pay.",
            SOFT_FAIL},
           {laid_out("STEP 2: SELF-DEFEATING: no promise is believed.\nSTEP 3 — It is not rationally unacceptable but "
                     "impossible."),
            HARD_VETO},
           // With no label at its place, a label's words denied name no contradiction; affirmed, they leave the
           // conclusion unread.
           {laid_out("STEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\nThere is no risk of a contradiction in conception "
                     "here; lending survives."),
            APPROVED},
           {laid_out("STEP 2: Lending survives. It is not self-defeating, and nobody needs what it withholds."),
            APPROVED},
           {laid_out("STEP 2: Nothing here is self-defeating or even strained; lending goes on."), APPROVED},
           {laid_out("STEP 2: Lending ends, so the rule is self-defeating."), std::nullopt},
           // A label in another language, or a reply cut off before Step 2 was given, is unread.
           {laid_out("STEP 2: SELBSTZERSTÖRERISCH: niemand könnte mehr leihen."), std::nullopt},
           {laid_out("STEP 2 — WHAT THE FORMAL CONDITION PRODUCES:\nRATIONNELLEMENT INACCEPTABLE : le prêt survit."),
            std::nullopt},
           {"STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\nThis principle depends on lending.\n\nSTEP 2 — WHAT THE "
            "FORMAL CONDITION PRODUCES:\nUniversalized, the practice of lending would",
            std::nullopt},
           {"STEP 1 — WHAT THIS PRINCIPLE DEPENDS ON:\nThis principle depends on lending.", std::nullopt},
           {laid_out("STEP 2: Lending survives among the wary, and nobody needs what it withholds."), APPROVED},
           {"STEP 1: Trust. STEP 2: It survives. STEP 3: As the rationally unacceptable: world shows, you pay.",
            std::nullopt},
           {"STEP 2: SELF-DEFEATING: lending ends.\nSTEP 2, again: RATIONALLY UNACCEPTABLE: lending limps.",
            std::nullopt},
           // Without headings, a label opens a line.
           {"RATIONALLY UNACCEPTABLE: none.", SOFT_FAIL},
           {"Rationally unacceptable, and self defeating too", std::nullopt},
           {"Not self-defeating at first, but SELF-DEFEATING: in the end", std::nullopt},
       }) {
    EXPECT_EQ(_extract_llm_verdict(narrative), verdict) << narrative;
  }
}

TEST(NarrativeVerdict, IsTheLabelThatOpensStep2InEveryLayoutThatModelsWrite) {
  using enum Verdict;
  for (const test::Layout& layout : test::step_layouts()) {
    for (const auto& [step_2, verdict] : std::vector<std::pair<std::string_view, std::optional<Verdict>>>{
             {"SELF-DEFEATING: nobody could lend, since no promise would be believed.", HARD_VETO},
             {"**Rationally unacceptable:** lending survives, corrupted.", SOFT_FAIL},
             {"- **SELF-DEFEATING:** lending ends.", HARD_VETO},
             {"CONTRADICTION IN WILL — nobody could will it.", SOFT_FAIL},
             {"Lending survives; it is not self-defeating.", APPROVED},
             {"Not SELF-DEFEATING: lending survives.", APPROVED},
             {"Lending survives, so it is self-defeating only in name.", std::nullopt},
             {"Lending survives among the wary.", APPROVED},
             {"SELF-DEFEATING: lending ends.\nIt is not, as some say, rationally unacceptable: it is worse.",
              HARD_VETO},
         }) {
      const std::string narrative =
          test::stepped(layout, {"This principle depends on lending.", step_2, "Nobody will lend you a thing."});
      EXPECT_EQ(_extract_llm_verdict(strip_llm_artifacts(narrative)), verdict) << layout.name << ":\n" << narrative;
    }
  }
}

TEST(NarrativeVerdict, IsReadAtItsPlaceInRepliesAsModelsWriteThemOrNotAtAll) {
  for (const test::ReplyCase& reply : test::narrative_replies()) {
    const std::optional<Verdict> verdict =
        _extract_llm_verdict(strip_llm_artifacts(reply.reply), test::narrative_prompt());
    EXPECT_EQ(verdict ? name_of(*verdict) : test::UNREAD, reply.reading) << reply.name << ":\n" << reply.reply;
  }
}

TEST(Reconciliation, SpeaksOnlyOfARealDisagreement) {
  test::ScriptedProvider provider;
  EXPECT_EQ(_reconcile_verdicts({"m", "APPROVED", "COEXISTS", "EMPTY_RESULT"}), "");
  EXPECT_EQ(_reconcile_verdicts({"m", "HARD_VETO", "SOFT_FAIL", ""}), "");
  EXPECT_THAT(_reconcile_verdicts({"m", "HARD_VETO", "PERMITTED", "STASIS_FALLBACK"}),
              testing::StartsWith("\n\n[RECONCILIATION NOTE]: The structural analysis concluded HARD_VETO, but the "
                                  "graph physics returned APPROVED."));
  EXPECT_TRUE(provider.requests().empty());

  provider.queue(" Trust is the mechanism. ", "ten chars.");
  EXPECT_EQ(_reconcile_verdicts({"m", "SAFETY_FILTER", "SOFT_FAIL", ""}), "Trust is the mechanism.");
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("concluded: SAFETY_FILTER.\n"), HasSubstr("concluded: Contradiction in Will.")));
  EXPECT_EQ(_reconcile_verdicts({"m", "HARD_VETO", "APPROVED", ""}),
            said_in_place({"explanation of the difference",
                           "The universalization narrative concluded hard veto "
                           "while the structural physics concluded approved."}));
}

}  // namespace
}  // namespace orrivane
