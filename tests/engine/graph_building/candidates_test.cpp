/*
 * Pins the model-backed steps that turn talk into graph candidates: distilling them, refining one,
 * eliciting projects, wiring a subtask and interviewing for leaves. Each test queues scripted
 * replies, runs a step, and checks the parsed result, the prompt that was sent and at times the
 * printed output. Replies are used up in the order they were queued. Refinement and elicitation
 * ask twice, first for data and then for wording, so they need two replies or a fallback set with
 * otherwise().
 */
#include <gmock/gmock.h>

#include "engine/core/stand_in.h"
#include "engine/graph_building/distillation.h"
#include "engine/graph_building/leaf_interview.h"
#include "engine/graph_building/project_elicitation.h"
#include "engine/graph_building/subtask_wiring.h"
#include "inference/call_type.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

const Transcript NARRATIVE{{Speaker::EXPLORER, "What matters?"}, {Speaker::USER, "My kids"}};
// The last member holds the keys beyond the three named ones. Here it marks an update of node B1,
// so comparing a result with KIDS also checks that those keys survived.
const E2Candidate KIDS{"Kids", "Raising them", {"BOUGH_CARE"}, {{"action", "update"}, {"node_id", "B1"}}};

TEST(Candidate, KeepsUnknownKeysThroughJsonAndDropsValuesOfTheWrongKind) {
  EXPECT_EQ(Json(KIDS).get<E2Candidate>(), KIDS);
  // Wrong kinds are dropped value by value, not with the whole candidate: the null name and the
  // numeric description go, while the unknown key x stays. A bare string of connections becomes a
  // list of one, the object inside the second list is left out, and the stray string yields no
  // candidate.
  const Json replies = Json::parse(R"([{"name": null, "description": 4, "basal_connections": "BOUGH_CARE", "x": [1]},
                                       "stray", {"basal_connections": [{"id": 1}, "ROOT_AGENCY"]}])");
  EXPECT_EQ(json::compact(candidates_in(replies)),
            R"([{"basal_connections":["BOUGH_CARE"],"x":[1]},{"basal_connections":["ROOT_AGENCY"]}])");
  // A lone object is not taken as a list of one, even though it would read as a valid candidate.
  EXPECT_THAT(candidates_in(Json(KIDS)), IsEmpty());
}

TEST(Candidate, IsShownOnACardThatCountsCharacters) {
  // Each é takes two bytes in UTF-8, so a wrap that counted bytes would break the line early or
  // split a letter. The 52 characters wrap as 50 and 2. The index is zero-based, so 2 is shown as
  // 3 of 5, and the missing name is shown as Unnamed.
  _e2_present_candidate({.description = text::repeat("é", 52), .basal_connections = {"BOUGH_CARE", "ROOT_AGENCY"}}, 2,
                        5);
  EXPECT_EQ(test::printed(), R"(
┌────────────────────────────────────────────────────────┐
│  CANDIDATE 3/5                                       │
├────────────────────────────────────────────────────────┤
│  End: Unnamed                                          │
│  éééééééééééééééééééééééééééééééééééééééééééééééééé   │
│  éé                                                   │
├────────────────────────────────────────────────────────┤
│  Connects to: Care, Root Agency                       │
├────────────────────────────────────────────────────────┤
│  [y]es to approve  │  [skip]  │  [done] to exit     │
│  Or ask a question / request changes               │
└────────────────────────────────────────────────────────┘

)");
}

TEST(Distillation, KeepsTheFirstCandidateOfEachBough) {
  test::ScriptedProvider provider;
  // A is cut down to its first bough before boughs are compared. It therefore takes BOUGH_CARE,
  // which drops B, but does not take BOUGH_VITALITY, which C can still have. D names no bough and
  // is kept, while the empty object after it is dropped and printed as '?'.
  provider.queue(R"({"candidates": [{"name": "A", "basal_connections": ["BOUGH_CARE", "BOUGH_VITALITY"]},
      {"name": "B", "basal_connections": ["BOUGH_CARE"]}, {"name": "C", "basal_connections": ["BOUGH_VITALITY"]},
      {"name": "D"}, {}]})");

  EXPECT_EQ(json::compact(run_e2_distillation(NARRATIVE, {{"P1", "Garden", "Food"}}, "ann")),
            R"([{"name":"A","basal_connections":["BOUGH_CARE"]},{"name":"C","basal_connections":["BOUGH_VITALITY"]},)"
            R"({"name":"D","basal_connections":[]}])");
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("[E2 DEDUP]: 'B' dropped"), HasSubstr("[E2 DEDUP]: '?' dropped")));
  EXPECT_THAT(provider.last_prompt(),
              AllOf(HasSubstr("  - id: \"P1\" | name: \"Garden\" | desc: Food\n"), HasSubstr("ORG MODE")));
  // The call type is worked out from the prompt's text, so rewording the prompt can change how the
  // call is classified.
  EXPECT_EQ(classify_call_type(provider.last_prompt()), CallType::E2_SEED);

  // A failed call gives an empty list. This call also passes neither nodes nor a contributor, so
  // both of those prompt sections must be absent.
  provider.queue(test::Reply::failure());
  EXPECT_THAT(run_e2_distillation(NARRATIVE), IsEmpty());
  EXPECT_THAT(provider.last_prompt(), AllOf(Not(HasSubstr("EXISTING NODES")), Not(HasSubstr("ORG MODE"))));
}

TEST(Refinement, RevisesTheCandidateAndVoicesTheMove) {
  test::ScriptedProvider provider;
  // The first reply is the analysis and the second the spoken line, which is trimmed. The null
  // name leaves "Kids" in place, and the single connection given as a string becomes a list.
  provider.queue(R"({"move": "PROPOSE", "refined_name": null, "refined_description": "Being there",
                     "basal_connections": "ROOT_JUSTICE", "precision_met": true, "next_question": "Why?"})",
                 " Ready. ");

  // The last argument is 800 characters followed by TAIL, and the analysis prompt must not carry
  // what lies beyond those 800.
  const RefinedCandidate refined = run_e2_refinement_turn(KIDS, "Presence", text::repeat("é", 800) + "TAIL");
  EXPECT_EQ(refined.voice, "Ready.");
  EXPECT_TRUE(refined.candidate.precision_met());
  // The action and node_id that KIDS carried are not in the revised candidate.
  EXPECT_EQ(json::compact(refined.candidate),
            R"({"name":"Kids","description":"Being there","basal_connections":["ROOT_JUSTICE"],)"
            R"("needs_project_node":true,"precision_met":true})");
  // The second prompt shows Root Justice, so the line is voiced from the revised candidate and not
  // from the one passed in.
  EXPECT_THAT(provider.prompts(), ElementsAre(Not(HasSubstr("TAIL")), HasSubstr("Connects to: Root Justice\n\n\n")));
}

TEST(Refinement, WiresOnlyToEndsThatTheGraphHas) {
  test::ScriptedProvider provider;
  provider.otherwise("Is that nearer?");
  const struct {
    Json named;
    std::vector<std::string> kept;
  } cases[]{
      {"bough_mastery, the craft", {"BOUGH_MASTERY"}},
      {Json::array({"ROOT_REASON", "BOUGH_X", "bough_care"}), {"ROOT_REASON", "BOUGH_CARE"}},
      {Json::array({"Mastery", 3}), {"BOUGH_CARE"}},
      {Json::array(), {"BOUGH_CARE"}},
  };
  for (const auto& [named, kept] : cases) {
    // Just the analysis is queued here; the spoken line comes from the fallback set above.
    provider.queue(Json{{"move", "PROPOSE"}, {"basal_connections", named}});
    EXPECT_EQ(run_e2_refinement_turn(KIDS, "Hm", "").candidate.basal_connections, kept) << named;
  }
}

TEST(Refinement, KeepsTheCandidatesOwnWordsWhereTheModelGaveBlankOnes) {
  test::ScriptedProvider provider;
  provider.otherwise("Why does it matter?");
  // An empty string, white space alone and null all mean that the model gave no new wording.
  for (const Json& blank : {Json(""), Json(" \n"), Json(nullptr)}) {
    provider.queue(Json{{"move", "CLARIFY"}, {"refined_name", blank}, {"refined_description", blank}});
    const E2Candidate refined = run_e2_refinement_turn(KIDS, "Hm", "").candidate;
    EXPECT_EQ(refined.name, "Kids") << blank;
    EXPECT_EQ(refined.description, "Raising them") << blank;
  }
}

TEST(Refinement, ProposesOnlyWhatTheModelCalledPreciseInSoManyWords) {
  test::ScriptedProvider provider;
  provider.otherwise("Shall we keep it?");
  // Of these values only the boolean true counts. A plain truthiness test would take the string
  // "false" and the number 1 for consent.
  const std::pair<Json, bool> cases[]{
      {true, true}, {false, false}, {"false", false}, {"no", false}, {1, false},
  };
  for (const auto& [said, precise] : cases) {
    provider.queue(Json{{"move", "ANCHOR"}, {"precision_met", said}});
    EXPECT_EQ(run_e2_refinement_turn(KIDS, "Hm", "").candidate.precision_met(), precise) << said;
  }
  // A value that came with the candidate from elsewhere is read alike.
  E2Candidate carried = KIDS;
  // This goes straight into the details without a refinement turn, so precision_met() itself has
  // to do the strict reading.
  carried.details["precision_met"] = "false";
  EXPECT_FALSE(carried.precision_met());
}

TEST(Refinement, NeverLeavesThePersonWithoutAnAnswer) {
  test::ScriptedProvider provider;
  provider.otherwise(test::Reply::failure());
  // The analysis succeeds and the call that voices it fails, so the analysis's own next question
  // is spoken instead.
  provider.queue(R"({"next_question": "Why now?"})");
  EXPECT_EQ(run_e2_refinement_turn(KIDS, "Hm", "").voice, "Why now?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Next question to ask: Why now?"));

  // A list is valid JSON but not the object that is needed. There is then no next question to fall
  // back on, so the fixed question is given and the candidate comes back untouched, its update
  // keys included.
  provider.queue("[1]");
  const RefinedCandidate unchanged = run_e2_refinement_turn(KIDS, "Hm", "");
  EXPECT_EQ(unchanged.voice, said_in_place({"question", "Can you tell me more about that?"}));
  EXPECT_EQ(unchanged.candidate, KIDS);
}

TEST(ProjectElicitation, ReadsTheWidestListInProseAndConfirmsIt) {
  test::ScriptedProvider provider;
  // The reply has a list inside a list with prose on both sides, and the outer one must be read,
  // not ["A", "B"]. The number is dropped, but the empty object stays as a candidate and is named
  // "?" in the confirmation prompt.
  provider.queue(R"(Sure: [{"name": "Fix door", "basal_connections": ["A", "B"]}, 3, {}] done)", "Noted.");

  const ElicitedProjects projects = run_e3_turn("the door", {KIDS}, "", NARRATIVE);
  EXPECT_EQ(projects.confirmation, "Noted.");
  ASSERT_EQ(projects.candidates.size(), 2);
  EXPECT_THAT(projects.candidates[0].basal_connections, ElementsAre("A", "B"));
  EXPECT_THAT(provider.prompts(), ElementsAre(AllOf(HasSubstr("\"Kids\" — Raising them"), HasSubstr("The Person: My")),
                                              HasSubstr(R"(for the person: "Fix door", "?".)")));
  EXPECT_EQ(classify_call_type(provider.prompts()[0]), CallType::LIGHT);

  // From the first bracket to the last, this text is not valid JSON, so the extraction error is
  // printed. The confirmation is still asked for, with a prompt saying that nothing was
  // identified, and when that call fails too the fixed sentence is used.
  provider.queue("[1] and [2]", test::Reply::failure());
  EXPECT_EQ(run_e3_turn("two", {}).confirmation,
            said_in_place({"confirmation", "Got it. Anything else to add, or type ‘done’ to finish."}));
  EXPECT_THAT(test::printed(), HasSubstr("[E3 EXTRACTION ERROR]: "));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("could not identify"));
}

TEST(SubtaskWiring, TakesTheFirstValidEndOrElseTheParents) {
  const SubtaskRequest request{"House", "Repairs", {"BOUGH_CARE", "BOUGH_VITALITY"}, "Door", "Fix it"};
  // In the first reply NOPE is skipped and ROOT_AGENCY taken, the request's name wins over "X",
  // and an explicit null action is kept where a missing one becomes "new". The second shows that
  // an object wrapped in a list is accepted, with the parent's first end standing in. The third
  // cannot be read, so the whole candidate is built from the request.
  const std::vector<std::pair<test::Reply, std::string>> cases{
      {R"({"name": "X", "basal_connections": ["NOPE", "ROOT_AGENCY", "BOUGH_CARE"], "action": null})",
       R"({"name":"Door","basal_connections":["ROOT_AGENCY"],"action":null,"needs_project_node":true,"node_id":null})"},
      {R"([{"basal_connections": ["NOPE"]}])",
       R"({"name":"Door","basal_connections":["BOUGH_CARE"],"needs_project_node":true,"action":"new","node_id":null})"},
      {"no idea", R"({"name":"Door","description":"Fix it","basal_connections":["BOUGH_CARE"],"strength":0.5,)"
                  R"("needs_project_node":true,"action":"new","node_id":null})"},
  };
  test::ScriptedProvider provider;
  for (const auto& [reply, candidate] : cases) {
    provider.queue(reply);
    EXPECT_EQ(json::compact(run_subtask_wiring(request)), candidate);
  }

  // A failed call leaves an error key in the details, which the unreadable reply above does not.
  provider.queue(test::Reply::failure());
  EXPECT_TRUE(json::truthy(run_subtask_wiring(request).details, "_gemini_error"));
}

TEST(LeafInterview, AlwaysHasAQuestion) {
  test::ScriptedProvider provider;
  // The first reply is trimmed before it is returned; the failure makes the second call fall back
  // to its fixed question, even for an empty branch.
  provider.queue(" What do you do? ", test::Reply::failure());
  EXPECT_EQ(run_leaf_interview_question({"B1", "Kids", "Raising them", "BOUGH_CARE"}), "What do you do?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Commitment: Kids\nDescription: Raising them\nDomain: Care\n"));
  EXPECT_EQ(run_leaf_interview_question({}),
            said_in_place({"question", "What are you working on toward this commitment?"}));
}

TEST(LeafInterview, ReadsLeavesAndIntentOutOfProse) {
  const SparseBranch kids{.id = "B1", .name = "Kids"};
  test::ScriptedProvider provider;
  // One reply for each of the three extractions below: an object within prose, an object without
  // leaves, and two objects in a row that cannot be read as one.
  provider.queue(R"(Here: {"leaves": [{"name": "Reading"}], "signal": "skip", "response": "Good."})",
                 R"({"signal": "Exit"})", R"({"signal": "exit"} {})");

  const LeafExtraction answer = run_leaf_interview_extract(kids, "I read", {kids});
  EXPECT_EQ(json::compact(answer.leaves), R"([{"name":"Reading"}])");
  EXPECT_EQ(answer.signal, InterviewSignal::SKIP);
  EXPECT_EQ(answer.response, "Good.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr(R"(- ID: "B1" | Name: "Kids")"));

  EXPECT_EQ(run_leaf_interview_extract(kids, "", {}).signal, InterviewSignal::EXIT);
  // This must come before the third extraction, which does print the error. Leaves that are merely
  // missing are not an error.
  EXPECT_THAT(test::printed(), Not(HasSubstr("EXTRACT ERROR")));
  // An unreadable reply still gives an empty array, not null, so callers can loop over it.
  EXPECT_EQ(run_leaf_interview_extract(kids, "", {}).leaves, Json::array());
  EXPECT_THAT(test::printed(), HasSubstr("[LEAF INTERVIEW EXTRACT ERROR]: "));
}

TEST(LeafInterview, HearsItsSignalInAnyCaseWithBlanksAndAFullStop) {
  const SparseBranch kids{.id = "B1", .name = "Kids"};
  test::ScriptedProvider provider;
  // Each signal is a piece of JSON with its own quotes, so "3" is a number here. A list of one
  // counts as its element, while a list of two or a word with more after it is not heard, which
  // nullopt stands for.
  for (const auto& [signal, heard] : std::vector<std::pair<std::string_view, std::optional<InterviewSignal>>>{
           {R"("EXIT")", InterviewSignal::EXIT},
           {R"("exit.")", InterviewSignal::EXIT},
           {R"(" exit ")", InterviewSignal::EXIT},
           {R"("Skip")", InterviewSignal::SKIP},
           {R"(["exit"])", InterviewSignal::EXIT},
           {R"("continue")", InterviewSignal::CONTINUE},
           {R"("exit now")", std::nullopt},
           {R"(["exit", "skip"])", std::nullopt},
           {"3", std::nullopt},
       }) {
    // Doubled braces come out of fmt as single ones, so the first case becomes {"signal": "EXIT"}.
    provider.queue(fmt::format(R"({{"signal": {}}})", signal));
    // The person says they are done in every case, yet "continue" still gives CONTINUE: the signal
    // is taken from the model's reply, not from these words.
    const LeafExtraction answer = run_leaf_interview_extract(kids, "That's all, I'm done.", {kids});
    EXPECT_EQ(answer.came == LeafExtraction::Came::READ, heard.has_value()) << signal;
    if (heard) {
      EXPECT_EQ(answer.signal, *heard) << signal;
    }
  }
}

}  // namespace
}  // namespace orrivane
