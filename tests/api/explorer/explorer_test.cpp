/*
 * Drives the Explorer over HTTP from the first question to saved Branches, with a scripted
 * provider in the model's place. A start opens a narrative in phase E1, "ready" distils it into
 * candidates, and the turns after that approve, refine, skip or drop the current candidate until
 * the approved ones are written. Replies are queued in the order in which the service will ask for
 * them, so one model call more or less shifts the later replies onto the wrong calls. Several
 * tests then open the graph itself to count what was written.
 */
#include "api/explorer/explorer.h"

#include <thread>

#include <gmock/gmock.h>

#include "api/core/unanswered.h"
#include "session/manager.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

Json candidate(std::string_view name, std::string_view bough) {
  return {{"name", name}, {"description", name}, {"basal_connections", {bough}}, {"action", "new"}};
}

class WebExplorer : public testing::Test {
 protected:
  // With this off, a start is answered with 502, as one of the review tests shows.
  WebExplorer() { test::sandbox().configure("OPERATOR_MODE", true); }

  Json start(int depth = 2) {
    return service.post("/explore/start", {{"session_id", id}, {"depth_level", depth}}).json();
  }
  test::WebReply send(std::string_view input) {
    return service.post("/explore/turn", {{"session_id", id}, {"input", input}});
  }
  std::string say(std::string_view input) { return json::text(send(input).json(), "response"); }

  // Takes two replies: the opening question goes to `start`, and the list of candidates to
  // "ready". It leaves four candidates with the first one current. A failed ASSERT here leaves
  // this helper alone, and the calling test goes on.
  void reach_the_review() {
    provider.queue("What matters?",
                   Json{{"candidates",
                         {candidate("Staying close to family", "BOUGH_CARE"), candidate("Woodwork", "BOUGH_MASTERY"),
                          candidate("Running marathons", "BOUGH_VITALITY"), candidate("Choir", "BOUGH_AESTHETICS")}}});
    start();
    ASSERT_THAT(say(" READY "), StartsWith("Narrative collected — 4 candidate end(s) identified."));
  }

  test::ScriptedProvider provider;
  test::WebService service;
  std::string id = service.open();
};

TEST_F(WebExplorer, TheNarrativeEndsAtTheMarkerOrTheLimit) {
  EXPECT_EQ(say("hello"), "Not in Explorer mode: start the Explorer to begin a conversation there.");
  test::Graph("individual").leaf("walks", "Daily walks", "BOUGH_VITALITY");

  // Five replies serve four requests. The opening keeps the phase open although it ends in the
  // marker, which is cut from the text. A marker inside a sentence, or one followed by more text,
  // closes nothing. The fourth reply ends with it, so the same turn goes on to the distillation,
  // which takes the fifth.
  provider.queue("Opening [NARRATIVE_COMPLETE]", "I won't write [NARRATIVE_COMPLETE] yet: who else is there?",
                 "[NARRATIVE_COMPLETE]\n\nActually, one more question: who helps you at home?",
                 "Enough.\n[NARRATIVE_COMPLETE]", Json{{"candidates", {candidate("A", "BOUGH_CARE")}}});
  EXPECT_EQ(start()["response"], "Opening");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Daily walks"));
  EXPECT_EQ(send("My brother").json()["explore_phase"], "E1") << "the marker counts only where the prompt puts it";
  EXPECT_EQ(send("My father").json()["explore_phase"], "E1") << "a marker closes only as the reply's last line";
  EXPECT_THAT(say("My sister"), StartsWith("Enough.\n\nNarrative collected — 1 "));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Person: My sister"));

  start(1);  // A turn that got no reply keeps nothing and counts for none.
  provider.otherwise("Go on.");
  // At depth 1 the narrative closes on the seventh answered turn: six here, then "The garden."
  // below. The six lost turns must not count, or the phase would change inside this loop. A queued
  // failure is used before the `otherwise` reply.
  for (int message = 1; message < 7; ++message) {
    EXPECT_EQ(send("The orchard.").json()["explore_phase"], "E1");
    provider.queue(test::Reply::failure());
    EXPECT_EQ(say("lost"), TURN_UNANSWERED);
  }
  // The first answers "The garden.", and the empty list answers the distillation that follows in
  // the same turn.
  provider.queue("Go on.", "[]");
  EXPECT_EQ(say("The garden."),
            "Distillation returned no candidates. Start the Explorer again and tell it more about your situation.");
  EXPECT_THAT(provider.last_prompt(), AllOf(HasSubstr("Person: The garden."), Not(HasSubstr("lost"))));
}

TEST_F(WebExplorer, AQuestionOfTheNarrativeHearsItsRow) {
  provider.otherwise("What else matters to you?");
  start();
  // Counted after the opening question, so that the comparison below covers the seven lines of the
  // loop alone.
  const std::size_t asked = provider.requests().size();
  for (const char* said : {"Let me think.", "What do you mean?", "Hang on.", "Hmm, okay?", "Give me a sec.",
                           "Whatever you think.", "Drop it."}) {
    const Json reply = send(said).json();
    EXPECT_THAT(json::text(reply, "response"),
                StartsWith(fmt::format(
                    "“{}” asks something of the dialogue and is no answer to the Explorer's question", said)));
    EXPECT_EQ(reply["explore_phase"], "E1") << said;
  }
  EXPECT_EQ(provider.requests().size(), asked) << "no line that says nothing of its own reaches the Explorer";
  EXPECT_EQ(say("My sister, and the orchard."), "What else matters to you?");
  // Content made of common words is an answer, and reaches the Explorer.
  for (const char* said : {"I think they should.", "I don't know what it means.", "I will keep it."})
    EXPECT_EQ(say(said), "What else matters to you?") << said;
  // "Drop it." left the narrative open above, while this line ends it, and the next turn finds no
  // Explorer running.
  const Json cancelled = send("Never mind.").json();
  EXPECT_EQ(json::text(cancelled, "response"),
            "Cancelled: the exploration ended, and nothing was written to your graph.");
  EXPECT_EQ(cancelled["explore_phase"], "DONE");
  EXPECT_THAT(say("My brother."), StartsWith("Not in Explorer mode"));
}

TEST_F(WebExplorer, ANarrativeThatTheModelDrewNothingFromStaysOpen) {
  // After the opening and one ordinary turn, each "ready" uses up one reply. A failure, a refusal
  // and a blank count as unanswered; prose, a "candidates" that is no list and a list of bare
  // words count as unreadable. The seventh try succeeds.
  provider.queue("Opening", "What else?", test::Reply::failure(), test::Reply::refusal(), " \n",
                 "You care about your sister.", Json{{"candidates", "family"}}, Json::array({"family"}),
                 Json{{"candidates", {candidate("A", "BOUGH_CARE")}}});
  start();
  say("My sister");
  // Three calls that gave nothing, then three replies that held no list of Branches.
  for (int attempt = 0; attempt < 6; ++attempt) {
    const Json reply = send("ready").json();
    EXPECT_EQ(reply["response"], attempt < 3 ? DISTILLATION_UNANSWERED : DISTILLATION_UNREADABLE) << attempt;
    EXPECT_EQ(reply["outcome"], attempt < 3 ? "failed" : "unread") << attempt;
    EXPECT_EQ(reply["explore_phase"], "E1");
  }
  EXPECT_THAT(say("ready"), StartsWith("Narrative collected — 1 "));
  // The narrative told before the six failed attempts is still in the prompt, so nobody has to
  // tell it again.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Person: My sister"));
}

TEST_F(WebExplorer, TheReviewTakesNoChangeFromALineOfAnswersAndLetsACandidateGoOnACancel) {
  reach_the_review();
  for (const char* said : {"Test it again", "Yes, I think so.", "No, yes.", "Yeah, right.", "Not now."}) {
    // Taken anew for each line, so that a failure names the line that reached the model.
    const std::size_t asked = provider.prompts().size();
    const Json reply = send(said).json();
    EXPECT_THAT(json::text(reply, "response"), StartsWith("That is neither an approval nor a change")) << said;
    EXPECT_EQ(reply["e2_idx"], 0) << said;
    EXPECT_EQ(provider.prompts().size(), asked) << said << " was sent to the model as a change";
  }
  // In a review a cancel lets go of one candidate and moves to the next, whereas in the narrative
  // it ends the exploration.
  const Json cancelled = send("Cancel.").json();
  EXPECT_THAT(json::text(cancelled, "response"), StartsWith("Cancelled: that candidate is let go, not written."));
  EXPECT_EQ(cancelled["e2_idx"], 1);
}

// Four candidates go in and three come out: the first is refined and then approved, Woodwork is
// skipped, and the marathons and the choir are approved. A skipped one leaves no entry, so index 1
// of `branch_details` is the marathons, under Vitality.
TEST_F(WebExplorer, TheReviewWritesWhatWasApprovedAsItWasLastRefined) {
  reach_the_review();
  test::sandbox().configure("OPERATOR_MODE", false);
  // The refused start must not disturb the review under way: the turns below still find its first
  // candidate.
  EXPECT_EQ(service.post("/explore/start", {{"session_id", id}}).status, 502) << "a new start that nobody pays for";
  test::sandbox().configure("OPERATOR_MODE", true);
  for (const test::Reply& nothing : {test::Reply::failure(), test::Reply(" ")}) {
    provider.queue(nothing);
    const Json unanswered = send("Mostly my parents").json();
    EXPECT_EQ(unanswered["response"], TURN_UNANSWERED);
    EXPECT_EQ(unanswered["outcome"], "failed");
    EXPECT_EQ(unanswered["e2_candidate"]["name"], "Staying close to family");
  }
  // One remark takes two model calls, first the structured move and then the words for the person.
  provider.queue(Json{{"move", "PROPOSE"}, {"refined_name", "Caring for my parents"}}, "Is that nearer?");
  const Json refined = send("approve all").json();  // Too early for that, so it is a remark.
  EXPECT_EQ(refined["e2_candidate"]["name"], "Caring for my parents");
  EXPECT_EQ(refined["e2_idx"], 0);
  EXPECT_THAT(say("Sure, that's it."), StartsWith("Approved."));  // any consent approves, as in the terminal
  say("skip.");  // a word of the box alone, whatever closing mark it has
  EXPECT_THAT(say("YES"), HasSubstr("(Tip: "));
  const Json done = send("approve all").json();

  EXPECT_EQ(done["response"], "3 motivation(s) added to your graph.");
  EXPECT_EQ(done["branch_details"][1]["bough"], "Vitality");
  EXPECT_THAT(say("y"), StartsWith("Not in Explorer mode"));
  // What is counted below has outlived a restart of the service.
  service.restart();
  const test::Graph graph("individual");
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 3);
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Caring for my parents'})-[]->(:BasalEnd {id: 'BOUGH_CARE'})"), 1);
}

TEST_F(WebExplorer, TheLastReplySaysWhatWasAddedUpdatedOrAlreadyThere) {
  // Both rounds approve the same first candidate and stop at "done", which leaves the other three
  // unwritten. The second round finds the Branch already there and must not add another.
  for (const std::string_view written :
       {"1 motivation(s) added to your graph.", "0 motivation(s) added to your graph. 1 was already in it."}) {
    reach_the_review();
    say("y");
    EXPECT_EQ(say("done"), written);
  }
  const test::Graph graph("individual");
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 1);

  // The id was given by the service when it wrote the Branch, so the update has to look it up.
  const std::string branch = graph.conn().execute("MATCH (b:PersonalEnd) RETURN b.id AS id").single()->text("id");
  Json revised = candidate("Close to my family", "BOUGH_CARE");
  revised.update({{"action", "update"}, {"node_id", branch}});
  provider.queue("What matters?", Json{{"candidates", {revised}}});
  start();
  say("ready");
  // This is the only candidate, so approving it ends the review without a "done".
  EXPECT_EQ(say("y"), "0 motivation(s) added to your graph. 1 was updated.");
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Close to my family'})"), 1);
}

TEST_F(WebExplorer, AFailedWriteIsReportedAndCanBeTriedAgain) {
  reach_the_review();
  say("y");
  const test::Graph graph("individual");
  // Makes the write fail inside the database. The column gets its name back below, and the second
  // "done" succeeds without a new approval, so the session must have kept the approved motivation.
  graph.break_column("PersonalEnd", "category");
  EXPECT_THAT(send("done").detail(), StartsWith("1 of the approved motivations could not be saved."));
  graph.conn().execute("ALTER TABLE PersonalEnd RENAME broken_category TO category");
  EXPECT_EQ(send("done").json()["nodes_written"], 1);
}

TEST_F(WebExplorer, ReviewsEndingAtOnceWriteOneEndOnce) {
  // Two tabs of one person, each reviewing the same end, approved in both at the same moment.
  const std::string other = service.open();
  for (const std::string end : {"Teaching my son", "Growing tomatoes", "Learning the cello", "Sailing alone",
                                "Writing poems", "Keeping bees"}) {
    // The tabs are prepared one after the other because they share the provider's queue. Only the
    // approvals run at once.
    for (const std::string& tab : {id, other}) {
      provider.queue("What matters?", Json{{"candidates", {candidate(end, "BOUGH_CARE")}}});
      service.post("/explore/start", {{"session_id", tab}});
      ASSERT_THAT(
          json::text(service.post("/explore/turn", {{"session_id", tab}, {"input", "ready"}}).json(), "response"),
          StartsWith("Narrative collected — 1 "));
    }
    std::vector<std::thread> tabs;
    for (const std::string& tab : {id, other}) {
      // `tab` is copied, since it refers to an element of a temporary list that ends with this
      // loop, while the threads run until they are joined below.
      tabs.emplace_back([&, tab] { service.post("/explore/turn", {{"session_id", tab}, {"input", "y"}}); });
    }
    for (std::thread& tab : tabs) tab.join();
    EXPECT_EQ(test::Graph("individual").count(fmt::format("(:PersonalEnd {{name: '{}'}})", end)), 1) << end;
  }
}

TEST_F(WebExplorer, AVerdictInBetweenEndsANarrativeButNotAMembersReview) {
  id = service.open_as_member("ann");
  start();
  // Called on the session directly, so no dialogue has to be played up to a real verdict.
  session_manager.require(id)->reset_after_verdict();
  EXPECT_THAT(say("more"), StartsWith("Not in Explorer mode"));

  reach_the_review();
  say("y");
  // The same reset after an approval: the review must survive it, and "done" still writes the
  // Branch under the member's name.
  session_manager.require(id)->reset_after_verdict();
  say("done");
  EXPECT_EQ(test::Graph("org").count("(:PersonalEnd {attributed_by: 'ann'})"), 1);
}

}  // namespace
}  // namespace orrivane
