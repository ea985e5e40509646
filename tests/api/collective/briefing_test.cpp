/*
 * Tests the conversation that works out what a group is deciding and the brief drawn from it. Each
 * turn sends the dialogue so far and gets one question back; finalizing turns the dialogue into a
 * brief, kept as the project's description. That stored brief links the two routes, since it goes
 * into the prompt of the next opening turn and of the next finalization. The tests mostly read the
 * prompt that the scripted provider received, so its wording and order are part of what they fix.
 */
#include <utility>

#include <gmock/gmock.h>

#include "api/core/unanswered.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

class Briefing : public testing::Test {
 protected:
  Briefing() {
    test::sandbox().configure("OPERATOR_MODE", true);
    service.post("/project/create", {{"name", "Plan"}, {"participants", {"ann", "bo"}}});
  }

  // The body is laid over the defaults, so a test names just the fields it cares about. The
  // project comes from the path: the project_name in the body has no effect.
  Json turn(const Json& body) {
    Json all = {{"project_name", "ignored"}, {"session_id", session}};
    all.update(body);
    return service.post("/project/Plan/briefing/turn", all).json();
  }

  // The payer is a session id, passed in so that a test can name one that does not exist.
  test::WebReply finalize(std::string_view dialogue, const std::string& payer) {
    return service.post("/project/Plan/briefing/finalize",
                        {{"project_name", "x"}, {"dialogue", dialogue}, {"session_id", payer}});
  }

  test::ScriptedProvider provider;
  test::WebService service;
  std::string session = service.open();
};

TEST_F(Briefing, TheOpeningTurnBeginsFromTheBuiltInPromptWithTheNamesAndEnds) {
  test::sandbox().configure("OPERATOR_MODE", true);  // the end's domain is the model's to name
  // Sets the domain that the proposed end gets, which the opening prompt must then repeat beside
  // the end's branch name.
  provider.when("DOMAIN CLASSIFICATION", Json{{"bough_id", "BOUGH_UNDERSTANDING"}, {"coherence_note", ""}});
  service.post("/project/Plan/end/propose", {{"project_name", "x"},
                                             {"leaf_name", "Clinic"},
                                             {"branch_name", "Health"},
                                             {"proposed_by", "ann"},
                                             {"session_id", session}});
  provider.queue(" What is being decided? ");
  // An empty body makes this an opening turn, with no count, context or input. The reply's outer
  // spaces are trimmed.
  EXPECT_EQ(turn(Json::object())["response"], "What is being decided?");
  const std::string prompt = provider.last_prompt();
  EXPECT_THAT(prompt, StartsWith("You are having a natural conversation to understand a group's real decision"));
  EXPECT_THAT(prompt, HasSubstr("PARTICIPANTS IN THIS DECISION: ann, bo. Use these names naturally"));
  EXPECT_THAT(prompt, HasSubstr("ENDS ALREADY PROPOSED FOR THIS PROJECT:\n- Health (BOUGH_UNDERSTANDING, proposed)\n"));
  EXPECT_THAT(prompt, EndsWith("Begin now.")) << "no conversation and nothing said yet";
}

TEST_F(Briefing, LaterTurnsCarryTheConversationAndCloseItFromTheFifth) {
  provider.queue("Next?", "Enough.");
  // Turn 4 is the last ordinary one: its prompt ends by waiting for the next question. The braces
  // in the input must reach the model as typed, not be taken for a placeholder of the prompt's
  // template.
  turn({{"context", "Orrivane: Hi\nPerson: Hello"}, {"user_input", "We move {dialogue}"}, {"turn_count", 4}});
  EXPECT_THAT(
      provider.last_prompt(),
      HasSubstr("\n\nCONVERSATION SO FAR:\nOrrivane: Hi\nPerson: Hello\n\nContinue the conversation. Ask exactly one"));
  EXPECT_THAT(provider.last_prompt(), EndsWith("Person: We move {dialogue}\nOrrivane:"));
  // At 5 the instruction to stop asking comes after the person's words, so it is the last thing
  // the model reads.
  turn({{"user_input", "ok"}, {"turn_count", 5}});
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Person: ok\nOrrivane:\n\nOVERRIDE — do not ask another question"));
}

TEST_F(Briefing, AFinalBriefIsStoredAndReopensTheNextConversation) {
  provider.queue(" 1. THE DECISION — move. ");
  EXPECT_EQ(finalize("Orrivane: Hi\nPerson: We move.", session).json()["brief"], "1. THE DECISION — move.");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Refer to participants by their actual names: ann, bo."));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("CONVERSATION:\nOrrivane: Hi\nPerson: We move.\n\nProduce"));
  EXPECT_EQ(service.get("/project/Plan").json()["description"], "1. THE DECISION — move.");

  provider.queue("Welcome back.", "Go on.");
  // The earlier brief is given when a conversation opens. By turn 2 it is left out, as the check
  // after the next turn shows.
  turn(Json::object());
  EXPECT_THAT(provider.last_prompt(), HasSubstr("EXISTING SITUATION BRIEF (from a previous conversation):\n1. THE"));
  turn({{"turn_count", 2}, {"context", "x"}});
  EXPECT_THAT(provider.last_prompt(), Not(HasSubstr("EXISTING SITUATION BRIEF")));

  // Finalizing again hands the model the stored brief along with the new dialogue, so that it can
  // merge them instead of losing the first.
  provider.queue("merged");
  finalize("more", session);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("EXISTING BRIEF (from before this conversation continued):\n1. THE"));
}

TEST_F(Briefing, ARefusedConsolidationLeavesTheStoredBriefAlone) {
  provider.queue("The first brief.");
  finalize("talk", session);
  // A brief is already stored, so a failed call has something to overwrite; the description read
  // afterwards must still be the first one.
  provider.queue(test::Reply::failure());
  const test::WebReply failed = finalize("talk", session);
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.detail(),
            "The briefing could not be consolidated, so the stored brief is unchanged: the model call failed or was "
            "refused.");
  EXPECT_EQ(service.get("/project/Plan").json()["description"], "The first brief.");
  EXPECT_EQ(service.post("/project/Nope/briefing/turn", {{"project_name", "x"}}).status, 404);
}

TEST_F(Briefing, ASessionThatDoesNotExistIsNotFound) {
  // An empty id names no session, as on every route that takes one: nobody is told of a key "for this session".
  for (const std::string id : {"gone", ""}) {
    const test::WebReply turned =
        service.post("/project/Plan/briefing/turn", {{"project_name", "x"}, {"session_id", id}});
    EXPECT_EQ(turned.status, 404) << id;
    EXPECT_EQ(turned.detail(), "Session not found: " + id);
    const test::WebReply finalized = finalize("talk", id);
    EXPECT_EQ(finalized.status, 404) << id;
    EXPECT_EQ(finalized.detail(), "Session not found: " + id);
  }
  // Both routes look up the session before they spend a model call.
  EXPECT_THAT(provider.requests(), testing::IsEmpty());
}

TEST_F(Briefing, ATurnWithoutAQuestionSaysSo) {
  // The opening, which answers nothing that was typed, says what did not come; an answer is told as in every
  // conversation.
  for (const auto& [said, told] : {std::pair{"", "No briefing question came: the model call failed or was refused."},
                                   std::pair{"We need a gardener.", TURN_UNANSWERED.data()}}) {
    // A reply of blanks counts as no question, just like a failed call, so each of the two inputs
    // is tried with both.
    for (const test::Reply& nothing : {test::Reply::failure(), test::Reply("  ")}) {
      provider.queue(nothing);
      const test::WebReply failed = service.post(
          "/project/Plan/briefing/turn", {{"project_name", "x"}, {"session_id", session}, {"user_input", said}});
      EXPECT_EQ(failed.status, 502) << nothing.text;
      EXPECT_EQ(failed.detail(), told) << said << nothing.text;
    }
  }
}

}  // namespace
}  // namespace orrivane
