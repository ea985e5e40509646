/*
 * Runs the first phase against a scripted model, whose replies are set before a call and whose
 * last prompt is read after it. The tests follow the facts record from raw model output to its
 * cleaned form, then the opening question built on those facts, and finally the router, which
 * picks the phase from what earlier turns left in the stored record.
 */
#include "engine/socratic/phase_1.h"

#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "engine/socratic/phase_router.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST(Phase1Facts, ScrubsWhatTheModelFound) {
  test::ScriptedProvider provider;
  // Entities that are null, false, 0, empty or the word NULL are dropped, while the number 7 is
  // kept as the text "7". The absent constraints become an empty list, and english_category is
  // stored as human_category.
  provider.queue(
      R"({"entities": ["Ann", "NULL", "", 0, false, null, 7], "timeline": 3, "english_category": "Ethics"})");

  const Json record = extract_phase_1_facts("cut" + std::string(1000, 'x'), "Should I tell Ann?");

  EXPECT_EQ(
      record["facts_stored"],
      Json::parse(R"({"entities": ["Ann", "7"], "constraints": [], "timeline": "3", "human_category": "Ethics"})"));
  EXPECT_EQ(record["classification"], "MORAL");
  EXPECT_EQ(record["voice_response"], said_in_place({"confirmation", "Acknowledged."}));
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("CONTEXT: xxx"), HasSubstr("USER_INPUT: Should I tell Ann?")));
  EXPECT_THAT(test::printed(), HasSubstr("[PHASE 1/3]: Classification... [MORAL] [Confidence: 0.25]\n  Reasoning: "));
}

TEST(Phase1Facts, WithoutAUsableReplyTheClassifiersConceptsStandIn) {
  test::ScriptedProvider provider;
  for (const auto& reply : std::vector<test::Reply>{test::Reply::failure(), "[1]", "no", R"({"entities": "Ann"})"}) {
    provider.queue(reply);
    const Phase1FactsResult result = extract_phase_1_facts("", "add honesty to the graph");
    EXPECT_THAT(result.facts_stored.entities, ElementsAre("honesty"));
    EXPECT_EQ(result.facts_stored.human_category, "General Intent");
    // Only the object counts as extracted, although its entities are a string rather than a list,
    // so the detected concept replaces them as well.
    EXPECT_EQ(result.extracted, reply.text.starts_with('{'));
  }
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Concepts detected: ['honesty']\n"));
}

TEST(Phase1Opening, EachTrackIsToldOnlyWhatIsItsOwn) {
  test::ScriptedProvider provider;
  // The text from the chat marker on must not reach the person, so a reply that runs on into the
  // next turn is cut there.
  provider.otherwise("Whose choice is it? <|user|> Mine.");
  const std::string dialogue = "EARLY" + std::string(800, 'x');
  Phase1Options options{.gate_facts = StoredFacts{.entities = {"Ann"}, .human_category = "Family"},
                        .personal_brief = "BRIEF",
                        .prior_context = "EARLIER TALK",
                        .personal_context = "I am shy"};

  const Json opening = extract_phase_1_moral_opening(dialogue, "May I {{lie}}?", options);
  EXPECT_EQ(opening["voice_response"], "Whose choice is it?");
  EXPECT_EQ(opening["facts_stored"], Json(*options.gate_facts));
  EXPECT_THAT(
      provider.last_prompt(),
      AllOf(Not(HasSubstr("EARLY")), HasSubstr("maxim):\nI am shy\n\nPRIOR CONTEXT"),
            HasSubstr("USER_INPUT: May I {{lie}}?\nDETECTED_ENTITIES: ['Ann']\nCATEGORY: Family\nBRIEF\n\nOne")));

  // The same options serve both calls, so it is the track alone that leaves out the personal and
  // prior context and keeps the start of the 805-character dialogue.
  options.orrivane_mode = Track::ORGANIZATION;
  extract_phase_1_moral_opening(dialogue, "May I lie?", options);
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("SO FAR:\nEARLY"), HasSubstr("FRAME:"), Not(HasSubstr("shy")),
                                            Not(HasSubstr("EARLIER TALK"))));
}

TEST(Phase1Opening, AlwaysHasAQuestion) {
  test::ScriptedProvider provider;
  // A reply of heading marks alone is as empty as a failed call, and a refusal is not shown
  // either; all three end in the fixed question.
  provider.queue(test::Reply::failure(), "### ", test::Reply::refusal());
  for (int call = 0; call < 3; ++call) {
    const Json opening = extract_phase_1_moral_opening("", "May I lie?");
    EXPECT_THAT(json::text(opening, "voice_response"), HasSubstr("Before we examine the principle"));
    EXPECT_EQ(opening["human_category"], "this situation");
    EXPECT_EQ(opening["facts_stored"], Json::object());
  }
}

TEST(PhaseRouter, FollowsWhatTheDialogueHasStored) {
  test::ScriptedProvider provider;
  provider.when("Vozedo Voreru", R"({"entities": ["Ann"]})");
  provider.when("ratifiable principle", Json{{"candidate_maxim", "One ought to be honest"}, {"trail_entry", "Named."}});
  provider.when("PRINCIPLE BEING TESTED: \"One ought to be honest\"", "This principle depends on mutual trust.");

  Json stored = Json::object();
  stored.update(extract_formal_teleology_phased("", stored, "Should I tell Ann?"));
  const Json analysis = extract_formal_teleology_phased("", stored, "She asked me");
  // The test has not merged the second result, so the trail entry seen here was written into
  // stored by the call itself.
  EXPECT_EQ(stored["facts_stored"]["argument_trail"], Json::array({"Named."}));
  stored["phase_2_result"] = analysis;
  const Json verified = extract_formal_teleology_phased("", stored, "go on");
  EXPECT_EQ(verified["llm_verdict"], "APPROVED");
  EXPECT_EQ(verified["entities"], Json::array({"Ann"}));
}

}  // namespace
}  // namespace orrivane
