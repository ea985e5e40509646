/*
 * Exercises what a group member, or a person alone, is shown when a session is created through the
 * web service, with a scripted provider standing in for the model and a test graph for the stored
 * data. Each case prepares the graph or the provider, posts to the service, then checks the
 * returned brief against three side channels: the session's dialogue state, the prompts the
 * provider received and the printed log. The session id is shared state: every opening made
 * through the helper replaces it, so state checks must come before the next opening.
 */
#include <gmock/gmock.h>

#include "engine/organisation/attributed_ends.h"
#include "engine/organisation/group_brief.h"
#include "engine/organisation/notifications.h"
#include "session/manager.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace testing;

class OpeningMessage : public Test {
 protected:
  // Two contributors, ann and bo, each own one leaf, so either has another party to be asked
  // about. The fallback answer is what the provider gives whenever nothing is queued, which is why
  // most cases expect the same question.
  OpeningMessage() {
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.otherwise("What is at stake?");
    graph.leaf("rota", "Run the rota", "BOUGH_POLITEIA", 0.8, {{"contributor", "ann"}});
    graph.leaf("visits", "Home visits", "BOUGH_CARE", 0.8, {{"contributor", "bo"}});
  }

  // Creates a new session for the given tag and remembers its id, so state() reads the latest
  // opening and no longer the earlier ones.
  std::string open_as(std::string_view tag) {
    const Json reply =
        service.post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", tag}}).json();
    session_id = reply["session_id"];
    return reply["brief"];
  }
  Json state(std::string_view key) const { return json::at(session_manager.require(session_id)->dialogue_state, key); }

  test::ScriptedProvider provider;
  test::WebService service;
  test::Graph graph{"org"};
  std::string session_id;
};

TEST_F(OpeningMessage, AMemberIsBriefedOnceTheGraphIsReadyAndUntilTheirAccountIsOnRecord) {
  EXPECT_EQ(open_as("cy"), "");
  // Comparing against true lets the flag be either absent or false.
  EXPECT_NE(state("in_briefing_elicitation"), true);

  EXPECT_EQ(open_as("ann"), "What is at stake?");
  EXPECT_EQ(state("in_briefing_elicitation"), true);
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("Other party (bo)"), Not(HasSubstr("EXISTING"))));

  // Puts only ann on record. Bo is still questioned, now with her story in the prompt, while ann's
  // next opening gets a fixed reply.
  save_group_brief(graph.driver(), "Ann's story", {"ann"});
  EXPECT_EQ(open_as("bo"), "What is at stake?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("their accounts):\nAnn's story\n\n[Your task"));

  EXPECT_THAT(open_as("ann"), StartsWith("Your briefing is already on record."));
  EXPECT_EQ(session_manager.require(session_id)->case_context, "Ann's story");
  // Four openings, two requests: cy's and ann's second one never reach the provider.
  EXPECT_EQ(provider.requests().size(), 2);
}

TEST_F(OpeningMessage, APersonWhoseGraphCouldNotBeReadIsToldSoAndNotGreetedAsOneWithNothingInIt) {
  const test::Graph person("individual");
  person.break_column("Project", "desc_text");
  const Json reply = service.post("/session/create", Json::object()).json();
  EXPECT_THAT(
      json::text(reply, "brief"),
      AllOf(StartsWith("Your graph could not be read just now, so there is no brief of it: "), HasSubstr("desc_text")));
}

TEST_F(OpeningMessage, AQuestionThatNeverCameIsNotAwaitedAndTheFirstMessageOpensTheBriefing) {
  // The queued failure is used up by the opening, so the later turn falls back to the normal
  // question.
  provider.queue(test::Reply::failure());
  EXPECT_EQ(open_as("ann"), "");
  EXPECT_NE(state("in_briefing_elicitation"), true);

  const Json reply = service.post("/dialogue/turn", {{"session_id", session_id}, {"input", "ready"}}).json();
  EXPECT_EQ(reply["response"], "What is at stake?");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("briefing intake layer"));
  EXPECT_EQ(state("in_briefing_elicitation"), true);
}

TEST_F(OpeningMessage, AnOpeningQuestionThatNobodyPaysForIsMissingWithWhy) {
  test::sandbox().configure("OPERATOR_MODE", false);
  const Json reply =
      service.post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", "ann"}}).json();
  session_id = reply["session_id"];
  EXPECT_EQ(reply["brief"], "");
  EXPECT_THAT(json::text(reply, "refusal"), StartsWith("No API key on file for this session."));
  EXPECT_NE(state("in_briefing_elicitation"), true);
  // The refusal comes before any provider call, not after a failed one.
  EXPECT_THAT(provider.requests(), IsEmpty());

  test::sandbox().configure("OPERATOR_MODE", true);
  EXPECT_EQ(service.post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", "ann"}})
                .json()["refusal"],
            nullptr)
      << "an opening that was asked has no refusal beside it";
}

TEST_F(OpeningMessage, NoticesAreShownOnceAndAttributedEndsUntilTheyAreReviewed) {
  notify_group_removal(graph.driver(), "bo", "ann");
  const std::string id = write_attributed_end(graph.driver(), "bo", "Rest", "Sleep at night", "BOUGH_VITALITY", "ann");
  // Shared by both expectations: the first opening has the notice in front of this text, the
  // second has this text alone.
  const std::string review =
      "ENDS ATTRIBUTED TO YOU (1):\nAnother contributor attributed the following ends to you during a prior session. "
      "Please review and accept or contest each one.\n\n  1. [Project] Rest (attributed by: ann)\n     Sleep at "
      "night\n\n"
      "Reply ‘accept all’, ‘contest all’, or handle individually via /accept <n> or /contest <n>.\n\n---\n\n"
      "What is at stake?";
  EXPECT_EQ(open_as("bo"), "NOTIFICATIONS:\n  ⚠️  You were removed from this group by ann.\n\n" + review);
  EXPECT_EQ(state("pending_review_ends")[0]["id"], id);
  EXPECT_EQ(open_as("bo"), review);
}

TEST_F(OpeningMessage, AnUnreadableBriefStartsNoBriefingAndCostsNoNoticeAndTheMemberIsToldWhy) {
  notify_group_removal(graph.driver(), "bo", "ann");
  // Broken after the notice is stored, so the notice still appears ahead of the error text.
  graph.break_column("GroupBrief", "content");
  EXPECT_THAT(open_as("bo"),
              AllOf(StartsWith("NOTIFICATIONS:\n  ⚠️  You were removed from this group by ann.\n\n\n---\n\n"
                               "The group's graph could not be read just now, so there is no brief of "
                               "it: "),
                    HasSubstr("content")));
  EXPECT_NE(state("in_briefing_elicitation"), true);
  EXPECT_TRUE(provider.requests().empty());
  EXPECT_EQ(state("pending_review_ends"), Json::array());
  EXPECT_THAT(test::printed(), HasSubstr("[SESSION]: Opening message skipped — "));
}

}  // namespace
}  // namespace orrivane
