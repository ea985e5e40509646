/*
 * Drives the service through its HTTP routes and checks each outcome in more than one place: the
 * reply, the graph, the data folder on disk, the printed log and the state held by the
 * process-wide session_manager. Graphs are usually seeded through the harness before a route reads
 * them, and the sandbox's clock stands in for real waiting. Most tests depend on the order of
 * their steps, since a later request reads what an earlier one left in the graph or the session.
 */
#include <set>

#include <gmock/gmock.h>

#include "api/core/demo_copies.h"
#include "api/core/graphs.h"
#include "api/core/lifespan.h"
#include "api/core/usage.h"
#include "engine/organisation/member_key.h"
#include "graph_store/database.h"
#include "session/manager.h"
#include "support/files.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// GoogleTest builds a new fixture, and so a new service, for every test. The create helper gives
// back the parsed body without looking at the status, so a test that expects a refusal posts to
// the route itself.
class Sessions : public testing::Test {
 protected:
  Json create(const Json& body = Json::object()) const { return service.post("/session/create", body).json(); }

  test::WebService service;
};

TEST_F(Sessions, TheSuggestionFollowsTheGraphAndOnlyTheFirstLoginIsFirst) {
  const Json first = create();
  EXPECT_EQ(first["active_db"], "~/.qrv-kg/individual.db");
  EXPECT_EQ(first["first_login"], true);
  EXPECT_THAT(json::text(first, "suggestion"), StartsWith("Your graph is empty."));

  const test::Graph graph("individual");
  // The veto has the older timestamp, 1, and the upkeep verdict the newer, 2. The suggestion must
  // still speak of the veto, so a MAINTENANCE verdict does not hide the one before it.
  graph.leaf("walks", "Daily walks", "BOUGH_VITALITY");
  graph.node("MetabolicPulse", "veto", {{"verdict", "HARD_VETO"}, {"timestamp_ms", 1}});
  graph.node("MetabolicPulse", "upkeep", {{"verdict", "MAINTENANCE"}, {"timestamp_ms", 2}});
  const Json second = create();
  EXPECT_EQ(second["first_login"], false);
  EXPECT_THAT(json::text(second, "suggestion"), StartsWith("Your last session ended with a hard veto."));
  EXPECT_THAT(json::text(session_manager.require(second["session_id"])->dialogue_state, "_context_block"),
              HasSubstr("Daily walks"));

  // The same id is given again, now marked invalidated. With the veto out of the way, the
  // suggestion falls back to the leaf seeded above.
  graph.node("MetabolicPulse", "veto", {{"invalidated", true}});
  EXPECT_THAT(json::text(create(), "suggestion"), StartsWith("Your graph has active projects."));
  // Three logins: the two named sessions and the unnamed one created inside the check just above.
  EXPECT_EQ(_load_usage_state("~/.qrv-kg/individual.db")["login_count"], 3);
}

TEST_F(Sessions, OnlyTheServicesOwnGraphsOpen) {
  // Each path breaks one rule: outside the folder, climbing out of it, wrong extension, a
  // subfolder, a NUL inside the name, and a name one letter too long. The length 15 is needed for
  // the NUL case: 10 characters of folder, then 'a', the NUL and '.db'. Without it the string
  // would end at the NUL and test a different path.
  for (const std::string& path :
       {std::string("/etc/passwd"), std::string("~/.qrv-kg/../a.db"), std::string("~/.qrv-kg/a.txt"),
        std::string("~/.qrv-kg/sub/a.db"), std::string("~/.qrv-kg/a\0.db", 15),
        "~/.qrv-kg/" + std::string(LONGEST_GRAPH_NAME + 1, 'a') + ".db"}) {
    EXPECT_EQ(service.post("/session/create", {{"active_db", path}}).status, 400) << path;
  }
  // A refusal must come before any side effect: no session is registered and not even the data
  // folder is made.
  EXPECT_TRUE(session_manager.all_sessions().empty());
  EXPECT_FALSE(fs::exists(paths::data_folder()));

  fs::create_directories(paths::home() / "far/away");
  // The two ways of reading '..' part here. Taken as text, '~/link/..' is the home folder;
  // followed on disk, the link leads to far/away, whose parent is far. The graph must land in the
  // real data folder, while the reply repeats the path as it was sent.
  fs::create_directory_symlink(paths::home() / "far/away", paths::home() / "link");
  EXPECT_EQ(create({{"active_db", "~/link/../.qrv-kg/alice.db"}})["active_db"], "~/link/../.qrv-kg/alice.db");
  EXPECT_TRUE(fs::exists(paths::data_folder() / "alice.db"));
  EXPECT_FALSE(fs::exists(paths::home() / "far/.qrv-kg"));
}

TEST_F(Sessions, AMembersNameThatFoldsOntoAnothersOpensNoSession) {
  const test::Graph graph("org");
  // The name 'ann-lee' is seeded as the contributor of a leaf, not as a Contributor node, and it
  // must still block a spelling that folds onto it.
  graph.leaf("rota", "Run the rota", "BOUGH_CARE", 0.8, {{"contributor", "ann-lee"}});
  graph.node("Contributor", "ANA", {{"name", "ANA"}});
  graph.node("Contributor", "ana", {{"name", "ana"}});  // two kept from before such names were refused
  const auto open = [&](std::string_view tag) {
    return service.post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", tag}});
  };
  const test::WebReply refused = open("Ann Lee");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.detail(),
            "That name is too close to the member name 'ann-lee': give another, or use 'ann-lee' itself if it is "
            "yours.");
  // The refused spelling must leave no member node behind.
  EXPECT_EQ(graph.count("(:Contributor {id: 'Ann Lee'})"), 0);
  // An exact match wins over the folding check. That is why 'ANA' and 'ana' both still open,
  // though each folds onto the other, and 'bo' is simply new.
  for (const char* tag : {"ann-lee", "ANA", "ana", "bo"}) EXPECT_EQ(open(tag).status, 200) << tag;
}

TEST_F(Sessions, AGraphThatCannotBeOpenedIsNamedInTheError) {
  // 9000 bytes of 'x' are no database, so the failure comes on opening the file, after the request
  // itself has been accepted as valid.
  files::replace(paths::data_folder() / "individual.db", std::string(9000, 'x'));
  const test::WebReply reply = service.post("/session/create", Json::object());
  EXPECT_EQ(reply.status, 500);
  EXPECT_THAT(reply.detail(), StartsWith("Cannot open the graph"));
  EXPECT_TRUE(session_manager.all_sessions().empty()) << "a session that nobody was given is no session";
}

TEST_F(Sessions, TheBriefAtTheOpeningIsWrittenForThePersonAndTheModelKeepsItsOwn) {
  const test::Graph graph("individual");
  graph.leaf("work", "Late shifts", "BOUGH_MASTERY");
  // Two edges of weight 1.0 press on the same bough, which is what brings the brief to name Care
  // as the one under load.
  graph.edge("work", "STRAINS", "BOUGH_CARE", {{"weight", 1.0}});
  graph.edge("work", "HINDERS", "BOUGH_CARE", {{"weight", 1.0}});
  for (const char* id : {"MAN_1", "MAN_2"}) {
    graph.node("ManifoldPoint", id,
               {{"verdict", "APPROVED"}, {"formal_maxim", "I keep my word."}, {"timestamp_ms", 1}});
  }
  const Json opened = create();
  const std::string brief = json::text(opened, "brief");
  EXPECT_THAT(brief, AllOf(StartsWith("Your graph is under moderate strain: Care is carrying a heavy load."),
                           HasSubstr("The last 2 principles that you tested all held.")));
  // These are marks of the text written for the model: its headings, raw node ids and the third
  // person. The brief addresses the reader as 'you', so none may leak into it.
  for (const char* marker : {"GRAPH SITUATION", "background context", "BOUGH_", "ROOT_", "They ", "theirs"}) {
    EXPECT_THAT(brief, Not(HasSubstr(marker)));
  }
  // The model's version stays in the session's dialogue state, with its heading and its own
  // wording of the same verdicts.
  EXPECT_THAT(json::text(session_manager.require(opened["session_id"])->dialogue_state, "_context_block"),
              AllOf(HasSubstr("GRAPH SITUATION"), HasSubstr("Recent verdicts show coherent direction.")));
}

TEST_F(Sessions, AResetKeepsThinkAndTheMemberAndACloseEndsEverything) {
  const std::string id =
      service.open({{"orrivane_mode", "organization"}, {"contributor_tag", "ann"}, {"is_public_authority", true}});
  EXPECT_TRUE(_get_contributor_public_authority(*_get_driver("~/.qrv-kg/org.db"), "ann"));
  // One key of each kind: current_phase must go back to its default, think_extra must survive the
  // reset, and added must vanish.
  session_manager.require(id)->dialogue_state.update({{"current_phase", 2}, {"think_extra", 1}, {"added", 1}});
  EXPECT_EQ(service.get("/session/" + id + "/state").json()["phase"], 2);

  EXPECT_EQ(service.post("/session/" + id + "/reset-determine").status, 200);
  // The whole state is compared, not single keys, so anything else that outlives the reset fails
  // the test too.
  Json expected = _default_dialogue_state();
  expected.update({{"contributor_id", "ann"}, {"think_extra", 1}});
  EXPECT_EQ(session_manager.require(id)->dialogue_state, expected);

  EXPECT_EQ(service.request("DELETE", "/session/" + id).json()["deleted"], id);
  // Closing twice is an error, not a silent success, and the state route refuses the id as well.
  EXPECT_EQ(service.request("DELETE", "/session/" + id).detail(), "Session not found");
  EXPECT_EQ(service.get("/session/" + id + "/state").detail(), "Session not found: " + id);
}

TEST_F(Sessions, ABackupHoldsTheLatestWriteAndAWipeLeavesOnlyTheManifold) {
  const test::Graph graph("individual");
  graph.leaf("walks", "Daily walks", "BOUGH_VITALITY");
  const std::string id = service.open();

  test::WebReply backup = service.get("/graph/backup?session_id=" + id);
  EXPECT_THAT(backup.headers["content-disposition"], HasSubstr("\"individual_backup_20"));
  // The body is saved under another name with no log beside it, so it must be a complete graph by
  // itself, holding the leaf written moments ago while the session is still open.
  files::replace(paths::data_folder() / "restored.db", backup.body);
  EXPECT_EQ(test::Graph("restored").property("Project", "walks", "name"), "Daily walks");

  // A wipe that names no session is rejected as invalid before it touches the graph.
  EXPECT_EQ(service.request("DELETE", "/graph/data").status, 422);
  EXPECT_EQ(service.request("DELETE", "/graph/data?session_id=" + id).json()["deleted"], true);
  // The pattern '()' matches every node, so the 16 left are all that the wipe keeps; the leaf is
  // gone.
  EXPECT_EQ(graph.count("()"), 16);
  // The open session must drop its context block too, or it would go on describing a graph that no
  // longer exists.
  EXPECT_FALSE(json::has(session_manager.require(id)->dialogue_state, "_context_block"));
}

TEST_F(Sessions, OnlyTheCopiesThatDemonstrationsRecordedAreSweptAndExpired) {
  const Path data = paths::data_folder();
  // A visitor's conversations and records go with the copy that they were kept beside, and the copy that the record
  // names is gone already; a file whose name only begins as a copy's does is nobody's to sweep.
  for (const char* name : {"demo_session_0.db", "demo_session_0.db.wal", "demo_session_0_chat.json",
                           "demo_session_0_chat_archive/2026-01-01_10-00.json", "demo_session_9_ledger.md",
                           "demo_session_7.db", "demo_session_7_apikey.json", "mine.db", "mine_chat.json"}) {
    files::replace(data / name, "");
  }
  // Copies 0 and 9 are recorded, but 7 is not. So 7 and its key file stay although their names
  // have the same form: the record decides, not the name.
  record_demo_copy(data / "demo_session_0.db");
  record_demo_copy(data / "demo_session_9.db");
  // Constructing the Lifespan runs the startup sweep, so the files and the record must be in place
  // before this line.
  const Lifespan lifespan;
  std::set<std::string> left;
  // The listing does not descend into folders, so the expected set also proves that the chat
  // archive's folder went, not just the file in it.
  for (const auto& entry : fs::directory_iterator(data)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"demo_copies.json", "demo_session_7.db", "demo_session_7_apikey.json",
                                         "mine.db", "mine_chat.json"}));
  EXPECT_THAT(test::printed(), HasSubstr("[STARTUP CLEANUP]: Deleted orphaned demo DB demo_session_0.db\n"));
  // Copy 9 had no database file left, so its ledger is swept without a line claiming that a
  // database was deleted.
  EXPECT_THAT(test::printed(), Not(HasSubstr("demo_session_9.db")));
  EXPECT_TRUE(recorded_demo_copies().empty());

  // Opened as the demonstration opens its sessions: no other road opens a demonstration's graph.
  { const test::Graph copy("demo_session_1"); }
  record_demo_copy(data / "demo_session_1.db");
  const std::string visitor = [] {
    const HeldSession session = session_manager.create("individual", "robin", "~/.qrv-kg/demo_session_1.db");
    session->is_demo = true;
    return session->session_id;
  }();
  EXPECT_EQ(service.post("/ledger/save", {{"session_id", visitor}, {"entry_text", "Robin's note"}}).status, 200);
  service.open();
  // One second past the two hours, 7200 seconds, after which an idle session expires. Both the
  // visitor's session and the ordinary one are stale, hence the 2 in the log.
  test::sandbox().clock.advance(std::chrono::seconds(7201));
  expire_idle_sessions();
  checkpoint_all_graphs();

  // Matching the end of the log fixes the order as well. The checkpoint runs after the expiry and
  // lists individual.db alone, since the demonstration's graph is gone by then.
  EXPECT_THAT(test::printed(), testing::EndsWith("[SESSION CLEANUP]: Removed 2 stale session(s).\n"
                                                 "[SESSION CLEANUP]: Deleted orphaned demo DB demo_session_1.db\n"
                                                 "[CHECKPOINT]: " +
                                                 (data / "individual.db").string() + "\n"));
  EXPECT_FALSE(fs::exists(data / "demo_session_1.db") || fs::exists(data / "demo_session_1.db.wal") ||
               fs::exists(data / "demo_session_1_ledger.md"));
  EXPECT_TRUE(fs::exists(data / "mine_chat.json"));
}

TEST_F(Sessions, ARecordOfCopiesCutShortIsKeptAsideAndTheCopiesAreFoundByTheirOwnMarks) {
  const Path data = paths::data_folder();
  record_demo_copy(data / "demo_session_3.db");
  record_demo_copy(data / "demo_session_4.db");
  // A person whose name's stem begins as a copy's does, and a copy of each.
  for (const char* name : {"demo_session_3.db", "demo_session_4.db", "demo_foo_8b78738179a2.db"}) {
    files::replace(data / name, "");
  }
  const std::string whole = files::read(data / "demo_copies.json").value();
  // Half of the JSON text cannot be parsed, as if the write had been broken off midway.
  const std::string cut = whole.substr(0, whole.size() / 2);
  files::replace(data / "demo_copies.json", cut);

  // Reading the record is what triggers the recovery: the damaged file is set aside and the list
  // is rebuilt from the files in the folder. The person's graph, demo_foo, must not be in it.
  EXPECT_THAT(recorded_demo_copies(), testing::ElementsAre(data / "demo_session_3.db", data / "demo_session_4.db"));
  std::vector<Path> aside;
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename().string().starts_with("demo_copies.json.damaged-")) aside.push_back(entry.path());
  }
  // An assertion that stops the test, because the next line indexes the first element.
  ASSERT_THAT(aside, testing::SizeIs(1));
  EXPECT_EQ(files::read(aside[0]), cut) << "kept whole";
  EXPECT_THAT(test::printed(), HasSubstr("[DEMO COPIES]: The record of the demonstrations' copies could not be read"));

  const Lifespan lifespan;
  EXPECT_FALSE(fs::exists(data / "demo_session_3.db") || fs::exists(data / "demo_session_4.db"));
  EXPECT_TRUE(fs::exists(data / "demo_foo_8b78738179a2.db")) << "a person's graph is never taken for a copy";
}

TEST_F(Sessions, WhatIsDoneThroughTheGuideOrTheEditorKeepsTheSessionOpen) {
  test::ScriptedProvider provider;
  provider.otherwise("Hello.");
  test::sandbox().configure("OPERATOR_MODE", true);
  const std::string id = service.open();
  // Each call idles 7000 seconds, just under the limit of 7200. Two calls in a row make 14000, so
  // the session survives only if the step between them renewed it. Looking the session up here
  // must not renew it, or the last check of the test could not fail to find it.
  const auto still_open_after_idling = [&] {
    test::sandbox().clock.advance(std::chrono::seconds(7000));
    expire_idle_sessions();
    return session_manager.get(id).has_value();
  };
  const struct {
    const char* method;
    std::string target;
    Json body;
  } steps[] = {
      {"POST", "/chat/turn", {{"input", "What is a Leaf?"}}},
      {"POST", "/branches/create", {{"name", "Health"}, {"basal_connections", {"BOUGH_VITALITY"}}}},
      {"POST",
       "/nodes/create",
       {{"name", "Daily walks"},
        {"description", "A walk every morning before work"},
        {"basal_connections", {"BOUGH_VITALITY"}}}},
      {"POST", "/chat/history/close", Json::object()},
      {"POST", "/reflect/context", {{"content", "I work nights."}}},
      {"POST", "/ledger/save", {{"entry_text", "Keep Sundays free."}}},
      {"POST", "/individual/checkin/opt-out", {{"opt_out", false}}},
  };
  for (const auto& [method, target, body] : steps) {
    // Stops at the first step that failed to renew the session, and the message names the step
    // about to run, so the culprit is the one before it.
    ASSERT_TRUE(still_open_after_idling()) << "before " << target;
    Json sent = body;
    sent["session_id"] = id;
    const test::WebReply reply = service.request(method, target, sent);
    EXPECT_EQ(reply.status, 200) << target << reply.body;
  }
  EXPECT_TRUE(still_open_after_idling());
  EXPECT_EQ(test::Graph("individual").count("(:Project {name: 'Daily walks'})"), 1);
  EXPECT_FALSE(still_open_after_idling()) << "idle for longer than two hours";
}

TEST_F(Sessions, TheNameSurvivesAVerdictsNamelessPerson) {
  // A Person node with no name must not count as a finished setup. The temporary graph is closed
  // at the end of this statement, before the service opens the same file.
  test::Graph("individual").node("Person", "ORRIVANE_01");
  EXPECT_EQ(service.get("/user/setup-status").body, R"({"needs_setup":true,"name":"","key":""})");
  EXPECT_EQ(service.post("/user/setup", {{"name", " "}}).detail(), "Name cannot be empty.");
  // The route is made part of the name, so the second pass cannot succeed on what the first one
  // stored. For '/user/name' the sent ' Ann /user/name ' must come back trimmed, and after a
  // restart, so from storage and not from memory.
  for (const char* route : {"/user/name", "/user/setup"}) {
    EXPECT_EQ(service.post(route, {{"name", fmt::format(" Ann {} ", route)}}).status, 200);
    service.restart();
    // The key of the name is the service's, for a page to tell another spelling of it from another name.
    EXPECT_EQ(service.get("/user/setup-status").json(), (Json{{"needs_setup", false},
                                                              {"name", fmt::format("Ann {}", route)},
                                                              {"key", member_key(fmt::format("Ann {}", route))}}));
  }
}

TEST_F(Sessions, AGraphThatCannotBeReadIsNoFirstLaunchAndIsLeftAsItWas) {
  const Path path = paths::data_folder() / "individual.db";
  // Takes every file's bytes by path, so comparing two snapshots shows a changed file as well as
  // one added or removed, such as a log left by an attempt to open.
  const auto data_files = [] {
    std::map<Path, std::string> bytes;
    for (const auto& file : fs::directory_iterator(paths::data_folder())) bytes[file.path()] = *files::read(file);
    return bytes;
  };
  // Two kinds of damage with different messages: a file that is no database at all, and a sound
  // database whose Person table is not the service's own.
  const std::vector<std::pair<std::function<void()>, std::string>> damages{
      {[&] { files::replace(path, std::string(9000, 'x')); },
       "Cannot open the graph " + path.filename().string() + ": "},
      {[&] { Database(path).execute("CREATE NODE TABLE Person(name STRING PRIMARY KEY)", {}); },
       "The graph " + path.filename().string() + " was made by another program"},
  };
  for (const auto& [damage, detail] : damages) {
    fs::remove_all(paths::data_folder());
    damage();
    const std::map<Path, std::string> before = data_files();
    const test::WebReply reply = service.get("/user/setup-status");
    EXPECT_EQ(reply.status, 500);
    EXPECT_THAT(reply.detail(), StartsWith(detail));
    EXPECT_THAT(reply.detail(), Not(HasSubstr(paths::home().string()))) << "no path of the server's disk";
    EXPECT_EQ(data_files(), before);
  }

  fs::remove_all(paths::data_folder());
  // The third case opens properly but fails when queried, so the message says 'read' where the
  // first one said 'open'.
  test::Graph("individual").break_column("BasalEnd", "tier");
  EXPECT_THAT(service.get("/user/setup-status").detail(),
              StartsWith("Cannot read the graph " + path.filename().string() + ": "));
}

TEST_F(Sessions, TheTutorialWritesWhatIsNamedUnlessItIsADemo) {
  const test::Graph graph("org");
  const std::string id = service.open_as_member("ann");
  const auto say = [&](std::string_view input) {
    return service.post("/tutorial/turn", {{"session_id", id}, {"input", input}});
  };

  // The demo has to come first. It must leave the graph empty of these nodes, and the real run
  // would otherwise have written them before the zero could be checked.
  for (const bool demo : {true, false}) {
    service.post("/tutorial/start", {{"session_id", id}, {"demo_mode", demo}});
    for (const char* input : {"go", "skip", "", "Serve my town"}) say(input);
    const Json reply = say("Sit on the council").json();
    EXPECT_EQ(reply["bough_idx"], 2);
    EXPECT_EQ(reply["nodes_written"], demo ? 0 : 1);
    EXPECT_EQ(graph.count("(:Project {name: 'Sit on the council', attributed_by: 'ann'})-[:FURTHERS]->"
                          "(:PersonalEnd {name: 'Serve my town'})-[:FURTHERS]->(:BasalEnd {id: 'BOUGH_POLITEIA'})"),
              demo ? 0 : 1);
  }

  service.post("/tutorial/start", {{"session_id", id}});  // Taken again, it writes nothing twice.
  for (const char* input : {"go", "skip"}) say(input);
  // The branch is recognised despite the small letter, so the existing one is used again and the
  // count below stays at 1.
  EXPECT_THAT(json::text(say("serve my town").json(), "response"),
              StartsWith("\"serve my town\" is already a Branch."));
  EXPECT_EQ(say("Sit on the council").json()["nodes_written"], 0);
  EXPECT_EQ(graph.count("(:PersonalEnd {name: 'Serve my town'})"), 1);
  EXPECT_EQ(graph.count("(:Project {name: 'Sit on the council'})"), 1);

  // With the column broken, the next branch cannot be linked to its bough, and the turn fails
  // partway through its writing.
  graph.break_column("FURTHERS", "weight");
  EXPECT_EQ(say("Keep my word").status, 500);
  // Still the one branch from before: the failed turn must not leave 'Keep my word' behind without
  // its edge.
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 1);
  // The failed turn must not move the tutorial on. Boughs 2 to 7 are still to come, so it takes
  // six skips, and only the sixth reports completion.
  for (int bough = 2; bough < 8; ++bough) EXPECT_EQ(say("skip").json()["tutorial_complete"], bough == 7);
}

}  // namespace
}  // namespace orrivane
