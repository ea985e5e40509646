/*
 * Checks how Leaves get into the graph, either as a batch or through an interview that asks about
 * one Branch after another. A start picks the Branches and has the model word the first question;
 * each turn then has the model read the answer, and may ask for the next question before anything
 * is written. The interview's position lives in the session's dialogue state, so a turn that fails
 * or is refused must leave that state and the graph as they were. The scripted provider hands out
 * queued replies in order, so the number queued must match the calls a request makes.
 */
#include "api/think/leaves.h"

#include <gmock/gmock.h>

#include "session/manager.h"
#include "support/process_wide.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

class WebLeaves : public testing::Test {
 protected:
  // Lets the model be called without a key on file. Switching it off later in a test makes the
  // same request come back refused.
  WebLeaves() { test::sandbox().configure("OPERATOR_MODE", true); }

  // Returns the body alone, so tests that care about the status call the service directly.
  Json post(std::string_view address, Json body = Json::object()) const {
    body["session_id"] = id;
    return service.post(address, body).json();
  }
  bool vacuum() const { return service.get("/graph/vacuum?session_id=" + id).json()["vacuum"]; }

  test::ScriptedProvider provider;
  test::WebService service;
  // Needs the service above it to exist, since opening the session is a call on that service.
  std::string id = service.open();
  test::Graph graph{"individual"};
};

// Each run of other characters becomes one underscore, and those at the ends are dropped. Letters
// outside ASCII count as such characters, so "Ünïcode 2" loses its first letter, splits at the ï
// and gives "n_code_2", while a Greek name leaves nothing.
TEST(LeafSlug, KeepsLettersAndDigitsOfTheLowerCasedName) {
  const std::pair<const char*, const char*> CASES[] = {
      {"Morning Run!", "morning_run"}, {"Tea & Cake", "tea_cake"}, {"  Ünïcode 2 ", "n_code_2"}, {"Σοφία", ""}};
  for (const auto& [name, slug] : CASES) EXPECT_EQ(leaf_slug(name), slug) << name;
  // The slug is capped at 40 characters.
  EXPECT_EQ(leaf_slug(std::string(50, 'a') + "!"), std::string(40, 'a'));
}

TEST_F(WebLeaves, TheGraphIsEmptyUntilItHoldsABranchOrALeaf) {
  EXPECT_TRUE(vacuum());
  graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
  EXPECT_FALSE(vacuum());
  graph.conn().execute("MATCH (n:PersonalEnd) DETACH DELETE n");
  EXPECT_TRUE(vacuum());
  // A completed Leaf is enough to make the graph count as not empty.
  graph.node("Project", "P_OLD", {{"status", "COMPLETED"}});
  EXPECT_FALSE(vacuum());
}

/// A count that the store refuses fails the test, which would otherwise call a graph that holds Leaves empty.
TEST_F(WebLeaves, AGraphThatCantBeCountedIsNotCalledEmpty) {
  graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
  graph.leaf("L_WALK", "Walk", "B_FAMILY");
  for (const char* table : {"PersonalEnd", "Project"}) {
    // Renaming the table makes its count fail. The name is put back before the assertions, because
    // the vacuum call below and the next round need both tables whole.
    graph.conn().execute(fmt::format("ALTER TABLE {0} RENAME TO Broken{0}", table));
    const test::WebReply reply = service.get("/graph/vacuum?session_id=" + id);
    graph.conn().execute(fmt::format("ALTER TABLE Broken{0} RENAME TO {0}", table));
    EXPECT_EQ(reply.status, 500) << table << ": " << reply.body;
    EXPECT_FALSE(vacuum()) << table;
  }
}

TEST_F(WebLeaves, ABatchWritesEachLeafUnderItsBranchAndCountsWhatFailed) {
  graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
  test::sandbox().clock.freeze_at(1'735'689'600'000);
  // Of five entries three are written, their names and ids trimmed. The one under a Bough counts
  // as an error because a Bough is not a Branch, and the blank name is passed over without being
  // counted as either.
  const Json added = post("/explore/add_leaves", {{"leaves",
                                                   {{{"branch_id", " B_FAMILY "}, {"name", " Morning Run! "}},
                                                    {{"branch_id", "B_FAMILY"}, {"name", "Yoga"}, {"description", ""}},
                                                    {{"branch_id", "B_FAMILY"}, {"name", "yoga"}},
                                                    {{"branch_id", "BOUGH_CARE"}, {"name", "Orphan"}},
                                                    {{"branch_id", "B_FAMILY"}, {"name", "  "}}}}});
  EXPECT_EQ(added, Json({{"ok", true}, {"leaves_created", 3}, {"errors", 1}}));
  EXPECT_THAT(test::printed(), HasSubstr("[ADD LEAVES ERROR]: Orphan → BOUGH_CARE: no such branch"));
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS]->(:PersonalEnd {id: 'B_FAMILY'})"), 3);
  EXPECT_EQ(graph.count("(:Project {name: 'Orphan'})"), 0);
  // The id joins the slug and the frozen time in milliseconds. With no description sent, the name
  // stands in for it; an empty one that was sent, as for Yoga below, stays empty.
  EXPECT_EQ(graph.property("Project", "LEAF_morning_run_1735689600000", "desc_text"), "Morning Run!");
  EXPECT_EQ(graph.property("Project", "LEAF_yoga_1735689600000", "desc_text"), "");
  // "Yoga" and "yoga" share a slug and a millisecond, so the second id gets a suffix instead of
  // landing on the first Leaf.
  EXPECT_EQ(graph.property("Project", "LEAF_yoga_1735689600000_2", "name"), "yoga");

  // A name that is not text rejects the request, where an unknown Branch merely adds to the error
  // count.
  const test::WebReply odd = service.post("/explore/add_leaves", {{"session_id", id}, {"leaves", {{{"name", 7}}}}});
  EXPECT_EQ(odd.status, 422);
}

TEST_F(WebLeaves, TheInterviewAsksAboutEachBranchAndWritesWhatIsNamed) {
  EXPECT_THAT(post("/explore/leaves/start")["response"].get<std::string>(), StartsWith("No branches found"));
  graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
  graph.branch("B_CHOIR", "Choir", "BOUGH_AESTHETICS");
  graph.branch("B_RUN", "Running", "BOUGH_VITALITY");
  // Gives Running a Leaf, so the starts below pass over it in favour of Branches that have none.
  graph.leaf("L_RACE", "Race", "B_RUN");

  provider.queue("What do you do for it?");
  EXPECT_EQ(post("/explore/leaves/start", {{"branch_ids", {"B_CHOIR", "B_RUN"}}})["current_branch"], "Choir");
  provider.queue("What do you do for it?");  // Asked only of Branches that have Leaves, it asks of all that don't.
  const Json started = post("/explore/leaves/start", {{"branch_ids", {"B_RUN"}}});
  EXPECT_EQ(started["done"], false);
  // The order in which Family and Choir come up is not fixed here, so the expectations follow
  // whichever was asked first.
  const std::string first = started["current_branch"];
  const std::string first_id = first == "Family" ? "B_FAMILY" : "B_CHOIR";
  const std::string second = first == "Family" ? "Choir" : "Family";

  // Two replies for one turn: the reading of the answer, then the next question. An unknown Branch
  // id falls back to the Branch being asked about, a known one is honoured even if it is not the
  // current one, and the two malformed entries are dropped, which leaves 2 written.
  provider.queue(Json{{"leaves",
                       {{{"name", "Sunday calls"}, {"branch_id", "B_NOWHERE"}},
                        {{"name", "Rehearsals"}, {"branch_id", "B_CHOIR"}},
                        7,
                        {{"name", {"odd"}}}}},
                      {"signal", "continue"},
                      {"response", "Lovely."}},
                 "And the other?");
  const Json answered = post("/explore/leaves/turn", {{"input", "I call my parents on Sundays and sing."}});
  EXPECT_EQ(answered["leaves_written"], 2);
  EXPECT_EQ(answered["response"], "Lovely. And the other?");
  EXPECT_EQ(answered["current_branch"], second);
  EXPECT_EQ(graph.count(
                fmt::format("(:Project {{name: 'Sunday calls'}})-[:FURTHERS]->(:PersonalEnd {{id: '{}'}})", first_id)),
            1);
  EXPECT_EQ(graph.count("(:Project {name: 'Rehearsals'})-[:FURTHERS]->(:PersonalEnd {id: 'B_CHOIR'})"), 1);

  // Skipping the last Branch ends the interview, so no further question is queued. The empty
  // acknowledgment leaves the closing sentence on its own.
  provider.queue(Json{{"leaves", Json::array()}, {"signal", "skip"}, {"response", ""}});
  EXPECT_EQ(post("/explore/leaves/turn", {{"input", "skip"}})["response"], "That covers all your commitments.");
  EXPECT_EQ(post("/explore/leaves/turn", {{"input", "more"}})["response"], "No leaf interview in progress.");

  // A review's new Branches come first, and leaving early writes what was named.
  session_manager.require(id)->dialogue_state["pending_leaf_branches"] =
      Json::array({{{"id", "B_RUN"}, {"name", "Running"}, {"description", ""}, {"bough", "BOUGH_VITALITY"}}});
  provider.queue("What else do you run?");
  // Running already has a Leaf and would be passed over by an ordinary start; being pending puts
  // it first regardless.
  EXPECT_EQ(post("/explore/leaves/start")["current_branch"], "Running");
  // One reply is enough because leaving asks no further question. The Leaf names no Branch and so
  // goes under the current one.
  provider.queue(Json{{"leaves", {{{"name", "Park run"}}}}, {"signal", "exit"}});
  const Json left = post("/explore/leaves/turn", {{"input", "Park run, and that's all."}});
  EXPECT_EQ(left["response"], "Okay — we can always add more from the My Graph page.");
  EXPECT_EQ(left["done"], true);
  EXPECT_EQ(graph.count("(:Project {name: 'Park run', contributor: ''})-[:FURTHERS]->(:PersonalEnd {id: 'B_RUN'})"), 1);
}

TEST_F(WebLeaves, AnAnswerThatWasNotReadKeepsItsQuestionForTheNextTry) {
  graph.branch("B_RUN", "Running", "BOUGH_VITALITY");
  provider.queue("What do you do for it?");
  post("/explore/leaves/start");
  constexpr auto NO_REPLY =
      "No reply came from the model just now, so nothing was added. Send it again, or check your key in Settings.";
  constexpr auto UNREAD = "The model replied, but its reply could not be read, so nothing was added. Send it again.";
  // No reply or an empty one counts as failed. One that did arrive is unread when it is not a
  // record, lacks a list of leaves or carries an unknown signal, even if it names a perfectly good
  // Leaf.
  const std::pair<test::Reply, std::string_view> CASES[] = {
      {test::Reply::failure(), "failed"},
      {test::Reply(""), "failed"},
      {test::Reply("I am not sure."), "unread"},
      {test::Reply(Json{{"response", "Noted."}}), "unread"},
      {test::Reply(Json{{"leaves", "Sunday run"}, {"signal", "continue"}}), "unread"},
      {test::Reply(Json{{"leaves", {{{"name", "Sunday run"}}}}, {"signal", "maybe"}, {"response", "Noted."}}),
       "unread"},
      {test::Reply(Json::array({{{"name", "Sunday run"}}})), "unread"},
  };
  for (const auto& [came, outcome] : CASES) {
    // One reply per try, because a turn that could not be read asks no next question. Seven tries
    // in a row leave the same Branch current and the graph without Leaves.
    provider.queue(came);
    const Json failed = post("/explore/leaves/turn", {{"input", "I run on Sundays."}});
    EXPECT_EQ(failed["outcome"], outcome) << failed;
    EXPECT_EQ(failed["response"], outcome == "failed" ? NO_REPLY : UNREAD);
    EXPECT_EQ(failed["done"], false);
    EXPECT_EQ(failed["current_branch"], "Running");
  }
  EXPECT_EQ(graph.count("(:Project)"), 0);
  // An acknowledgment that is a record is not shown as the model's words; what the reply named is still written.
  provider.queue(Json{{"leaves", {{{"name", "Sunday run"}}}}, {"signal", "continue"}, {"response", R"({"a": 1})"}});
  const Json answered = post("/explore/leaves/turn", {{"input", "I run on Sundays."}});
  EXPECT_EQ(answered["outcome"], "done");
  EXPECT_EQ(answered["response"], "That covers all your commitments.");
  EXPECT_EQ(graph.count("(:Project {name: 'Sunday run'})-[:FURTHERS]->(:PersonalEnd {id: 'B_RUN'})"), 1);
}

TEST_F(WebLeaves, AnAnswerThatNobodyPaysToReadKeepsItsQuestionAndSaysWhy) {
  graph.branch("B_RUN", "Running", "BOUGH_VITALITY");
  provider.queue("What do you do for it?");
  post("/explore/leaves/start");
  // Taken away between the question and the answer, so the refusal falls in the middle of an
  // interview.
  test::sandbox().configure("OPERATOR_MODE", false);
  const Json refused = post("/explore/leaves/turn", {{"input", "I run on Sundays."}});
  EXPECT_THAT(refused["response"].get<std::string>(), StartsWith("No API key on file"));
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(refused["done"], false) << "the interview is not over";
  EXPECT_EQ(refused["current_branch"], "Running");
  // The count stays at one because the refused turn ended before it reached the provider.
  EXPECT_EQ(provider.requests().size(), 1u) << "only the opening question was asked";
  test::sandbox().configure("OPERATOR_MODE", true);
  provider.queue(Json{{"leaves", {{{"name", "Sunday run"}}}}, {"signal", "continue"}, {"response", "Good."}});
  EXPECT_EQ(post("/explore/leaves/turn", {{"input", "I run on Sundays."}})["response"],
            "Good. That covers all your commitments.")
      << "the same question stood";
}

TEST_F(WebLeaves, AnAnswerWhoseNextQuestionNobodyPaysForIsNotKept) {
  graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
  graph.branch("B_CHOIR", "Choir", "BOUGH_AESTHETICS");
  provider.queue("What do you do for it?");
  const std::string first = post("/explore/leaves/start")["current_branch"];
  // A demo whose allowance runs out after the answer is read: the next question is refused.
  test::sandbox().configure("OPERATOR_MODE", false);
  test::sandbox().configure("SINGLE_USER_MODE", false);
  // One call is allowed: reading the answer uses it up, and wording the next question would be the
  // second.
  test::sandbox().configure("DEMO_CALL_CAP_PER_KEY", 1);
  // Drops what the process remembers, so the settings just changed take effect for the calls
  // below.
  forget_process_wide_state();
  session_manager.require(id)->is_demo = true;
  provider.queue(Json{{"leaves", {{{"name", "Rehearsals"}}}}, {"signal", "continue"}, {"response", "Good."}});
  const test::WebReply reply = service.post("/explore/leaves/turn", {{"session_id", id}, {"input", "I rehearse."}});
  // The refusal travels in the body of an ordinary reply, so the page can show it and keep the
  // interview open.
  EXPECT_EQ(reply.status, 200) << reply.body;
  Json refused = reply.json();
  EXPECT_THAT(json::text(refused, "response"), StartsWith("This demo session has reached its limit")) << refused;
  EXPECT_EQ(refused["outcome"], "refused");
  EXPECT_EQ(refused["done"], false);
  EXPECT_EQ(refused["current_branch"], first) << "the same question stands";
  EXPECT_EQ(refused["leaves_written"], 0);
  // The answer had been read and its Leaf understood, yet nothing is written until the next
  // question is in hand. Writing sooner would add the Leaf again when the person resends the
  // answer to the same question.
  EXPECT_EQ(graph.count("(:Project {name: 'Rehearsals'})"), 0);
  EXPECT_EQ(session_manager.require(id)->dialogue_state["leaf_queue_index"], 0);
}

TEST_F(WebLeaves, AStartThatNobodyPaysForLeavesTheInterviewWhereItWas) {
  graph.branch("B_FAMILY", "Family", "BOUGH_CARE");
  graph.branch("B_CHOIR", "Choir", "BOUGH_AESTHETICS");
  provider.queue("What do you do for the choir?");
  EXPECT_EQ(post("/explore/leaves/start", {{"branch_ids", {"B_CHOIR"}}})["current_branch"], "Choir");
  session_manager.require(id)->dialogue_state["pending_leaf_branches"] = Json::array({{{"id", "B_FAMILY"}}});
  // A full copy of the state, because a refused start must neither use up the pending Branches nor
  // disturb the queue of the interview under way.
  const Json before = session_manager.require(id)->dialogue_state;

  test::sandbox().configure("OPERATOR_MODE", false);
  EXPECT_NE(service.post("/explore/leaves/start", {{"session_id", id}}).status, 200);
  EXPECT_EQ(session_manager.require(id)->dialogue_state, before);
  test::sandbox().configure("OPERATOR_MODE", true);
  provider.queue(Json{{"leaves", {{{"name", "Rehearsals"}}}}, {"signal", "continue"}});
  // Succeeds only if the Choir interview survived. It was the sole Branch in that queue, so one
  // answer finishes it.
  EXPECT_EQ(post("/explore/leaves/turn", {{"input", "I rehearse."}})["response"], "That covers all your commitments.");
  EXPECT_EQ(graph.count("(:Project {name: 'Rehearsals'})-[:FURTHERS]->(:PersonalEnd {id: 'B_CHOIR'})"), 1);
}

TEST_F(WebLeaves, AnAnswerThatCouldNotBeWrittenKeepsItsQuestion) {
  graph.branch("B_RUN", "Running", "BOUGH_VITALITY");
  provider.queue("What do you do for it?");
  post("/explore/leaves/start");
  // Makes the write itself fail, after the model's reply has been read without trouble.
  graph.break_column("Project", "desc_text");
  // Both the exit signal and "Added it." have to be discarded: obeying either would end the
  // interview or claim a Leaf that was not stored.
  provider.queue(Json{{"leaves", {{{"name", "Sunday run"}}}}, {"signal", "exit"}, {"response", "Added it."}});
  const Json failed = post("/explore/leaves/turn", {{"input", "I run on Sundays."}});
  EXPECT_EQ(failed["response"],
            "What you named could not be written to the graph just now, so nothing was added. Send it again.");
  EXPECT_EQ(failed["outcome"], "failed");
  EXPECT_EQ(failed["done"], false);
  EXPECT_EQ(failed["leaves_written"], 0);
  EXPECT_EQ(failed["current_branch"], "Running");
  EXPECT_TRUE(session_manager.require(id)->dialogue_state["in_leaf_interview"]);
}

TEST_F(WebLeaves, AnOrganisationsLockedGraphTakesNoLeaves) {
  // Replaces the fixture's individual session with a member's, whose requests work on the org
  // graph below rather than on the fixture's own.
  id = service.open_as_member("ann");
  test::Graph org("org");
  org.branch("B_ROTA", "Rota", "BOUGH_CARE");
  provider.queue("What do you do for the rota?");
  post("/explore/leaves/start");
  // Added after the start, so the lock meets an interview that is already open.
  org.node("DeliberationContext", "plan", {{"state", "open"}, {"cutoff_at", 1}, {"created_at", 1}});
  // Returns the status, which the fixture's helper drops.
  const auto status = [&](std::string_view address, const Json& body) {
    Json with_session = body;
    with_session["session_id"] = id;
    return service.post(address, with_session).status;
  };
  EXPECT_EQ(status("/explore/leaves/turn", {{"input", "Shifts"}}), 423);
  EXPECT_EQ(status("/explore/add_leaves", {{"leaves", {{{"branch_id", "B_ROTA"}, {"name", "Shifts"}}}}}), 423);
  // Leaving is allowed under the lock, since it writes nothing; otherwise the member would be
  // stuck in the interview.
  EXPECT_EQ(status("/explore/leaves/turn", {{"input", ""}, {"force_exit", true}}), 200);
  EXPECT_EQ(org.count("(:Project)"), 0);
}

}  // namespace
}  // namespace orrivane
