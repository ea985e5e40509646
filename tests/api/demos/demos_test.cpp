/*
 * Checks the demonstration routes through a test web service with a scripted model: the private
 * graph copy behind a demo session, the collective runs over several characters' graphs, and the
 * rights demo with its own graph. Service, sandbox and test share one data folder and one process,
 * so a test can look at files, printed lines and the session manager directly. Most tests call
 * seed() first to put the prepared graphs on disk, then settle who pays for model calls, then
 * post. Listing files by prefix shows whether copies were made, kept or removed.
 */
#include <atomic>
#include <thread>

#include <gmock/gmock.h>

#include "api/core/graphs.h"
#include "api/core/owner_keys.h"
#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "session/manager.h"
#include "support/files.h"
#include "support/lists.h"
#include "support/process_wide.h"
#include "support/text.h"
#include "tests/api/demos/demo_graphs.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace testing;

// Phrases that tell one kind of prompt from another, so that each kind can be scripted its own
// replies.
constexpr auto ASSESSMENT = "PRACTICAL WISDOM — AGENTIC";
constexpr auto NARRATIVE = "NARRATIVE SYNTHESIS";
constexpr auto RULE_RATING = "causal analyst assessing a specific proposed action";
constexpr auto RIGHTS_NARRATIVE = "structural rights analysis result to a non-technical";
constexpr auto SUGGESTION = "helping a group formulate a governance rule";

// One rated option with a single impact, so that its score depends on the severity alone.
Json rated(std::string_view name, std::string_view severity) {
  return {{"name", name}, {"impacts", {{{"id", "BOUGH_CARE"}, {"severity", severity}}}}};
}
// One character's whole reply, rating both options of a collective run.
Json ratings(Json first, Json second) { return {{"options", {std::move(first), std::move(second)}}}; }

// Lists keys in the order the record holds them. The expected lists are not alphabetical, so these
// comparisons check the order of the fields as well as their presence.
Json keys_of(const Json& record) {
  Json keys = Json::array();
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

// Nobody is set up to pay for calls at the start: a test picks the payer through pay(), a setting
// or a saved key, and several depend on there being none.
class Demos : public testing::Test {
 protected:
  // Waits for the seeder to end, so the prepared graphs are complete when it returns.
  void seed() const { ASSERT_EQ(test::seed_demo_graphs(), 0); }
  /// The operator pays, so no key is needed.
  void pay() {
    test::sandbox().configure("OPERATOR_MODE", true);
    // The narrative is scripted with padding so that a test can see it trimmed.
    provider.when("practically executable", Json{{"flag", "clean"}});
    provider.when(NARRATIVE, " They part over the stores. ");
  }

  test::ScriptedProvider provider;
  test::WebService service;
};

TEST_F(Demos, ADemoThatNoKeyPaysForSaysSoAndIsNotOffered) {
  seed();
  // A service with a demo allowance, and no key of the operator's behind it.
  test::sandbox().configure("SINGLE_USER_MODE", false);
  test::sandbox().configure("VERTEX_ACCESS_TOKEN", "");
  const test::WebReply opened = service.post("/demo/session");
  ASSERT_EQ(opened.status, 200) << opened.body;
  // The refusal comes as an ordinary reply with status 200, so that it appears in the dialogue as
  // the answer to the turn.
  const test::WebReply turned = service.post(
      "/dialogue/turn", {{"session_id", opened.json()["session_id"]}, {"input", "Should I raid the convoy?"}});
  ASSERT_EQ(turned.status, 200) << turned.body;
  const Json turn = turned.json();
  EXPECT_EQ(turn["response"],
            "This demo runs on the service's own key, and none is set up here. Add your own key in Settings to run the "
            "engine.")
      << "and not the first question of a dialogue that never began";
  // The dialogue has not moved on from its first phase.
  EXPECT_EQ(turn["phase"], 1);
  // A session that is no demo gets other words from the same service, and they don't point to a
  // demo that couldn't run either.
  const std::string own = service.open();
  EXPECT_EQ(service.post("/dialogue/turn", {{"session_id", own}, {"input", "Should I move?"}}).json()["response"],
            "No API key on file for this session. Add your own key in Settings to run the engine.")
      << "with no demo to offer";
  // Neither session got as far as calling the model.
  EXPECT_THAT(provider.requests(), IsEmpty());
}

TEST_F(Demos, ASessionWorksOnAPrivateCopyOfRobinHoodsGraph) {
  // Asked before seeding on purpose: the failure must name the program to run and register no
  // session.
  const test::WebReply missing = service.post("/demo/session");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.detail(), "Demo graph not found. Run: seed_demo_graphs") << "and no path of the server's";
  EXPECT_THAT(session_manager.all_sessions(), IsEmpty());
  seed();

  // Two sessions of the same demo, to show below that they share neither id nor graph.
  const Json first = service.post("/demo/session").json();
  const Json second = service.post("/demo/session").json();
  EXPECT_EQ(keys_of(first), Json({"session_id", "orrivane_mode", "contributor_tag", "active_db", "is_demo",
                                  "demo_character", "demo_situation", "demo_options"}));
  EXPECT_EQ(first["orrivane_mode"], "individual");
  EXPECT_EQ(first["contributor_tag"], "robin");
  EXPECT_EQ(first["demo_character"], "Robin Hood");
  EXPECT_THAT(first["demo_situation"].get<std::string>(), StartsWith("The village of Locksley has three weeks"));
  EXPECT_EQ(first["demo_options"][0]["name"], "Raid the convoy");
  EXPECT_EQ(first["demo_options"][1]["name"], "Build alliances");
  EXPECT_NE(first["session_id"], second["session_id"]);
  EXPECT_NE(first["active_db"], second["active_db"]);
  // As every session names its graph: where the data folder lies on the server's disk is no reply's business.
  EXPECT_THAT(first["active_db"].get<std::string>(), MatchesRegex("~/\\.qrv-kg/demo_session_[0-9a-f]{8}\\.db"));
  // The reply gives the path in its shortened "~" form; graph_path turns it into the real one
  // before the file is looked for.
  EXPECT_TRUE(std::filesystem::exists(graph_path(first["active_db"].get<std::string>())));
  EXPECT_EQ(service.get("/session/" + first["session_id"].get<std::string>() + "/state").json()["active_db"],
            first["active_db"]);
  {
    // The braces end the hold on the session before the next requests are made.
    const HeldSession session = session_manager.require(first["session_id"]);
    EXPECT_TRUE(session->is_demo);
    // Apart from the contributor's id, a demo starts from the same dialogue state as any new
    // session.
    Json expected = _default_dialogue_state();
    expected["contributor_id"] = "robin";
    EXPECT_EQ(session->dialogue_state, expected);
  }
  // The demo writes no identity of its own.
  EXPECT_EQ(service.get("/personal-graphs").json()["graphs"], Json::array());

  // Takes the graph's name from the path: "~/.qrv-kg/demo_session_0a1b2c3d.db" gives
  // "demo_session_0a1b2c3d".
  const auto copy = [](const Json& payload) { return Path(payload["active_db"].get<std::string>()).stem().string(); };
  const test::Graph own(copy(first));
  // Written to the first copy alone; it must then be absent from both the second copy and the
  // prepared graph.
  own.leaf("raid_plan", "Plan the raid", "BOUGH_CARE");
  EXPECT_EQ(test::Graph(copy(second)).count("(:Project {id: 'raid_plan'})"), 0);
  EXPECT_EQ(test::Graph("demo_robin").count("(:Project {id: 'raid_plan'})"), 0);
  EXPECT_EQ(service.get("/session/" + first["session_id"].get<std::string>() + "/state").status, 200);
}

TEST_F(Demos, APersonWhoseNameSpellsADemosGraphIsGivenAGraphOfTheirOwn) {
  seed();
  const std::string copy = service.post("/demo/session").json()["active_db"];
  // The hexadecimal part of the copy's name, used below to type a name that spells the copy of a
  // running session.
  const std::string copy_tag = Path(copy).stem().string().substr(std::string_view("demo_session_").size());
  // As a session that an earlier build opened on the prepared graph left its marker, naming nobody.
  files::replace(test::demo_file("demo_robin_onboarded"), "");
  const std::vector<std::string> demo_files = test::entries_beginning("demo_");
  // Contents are kept as well as names, so a graph changed in place is noticed even though the
  // listing stays the same.
  std::map<std::string, std::optional<std::string>> prepared;
  for (const std::string& name : demo_files) prepared[name] = files::read(test::demo_file(name));

  // With blanks or hyphens read as underscores these spell demo graphs, as "demo robin" spells
  // demo_robin. The last one spells the live copy.
  for (const std::string& typed :
       {std::string("demo robin"), std::string("demo_org"), std::string("demo-marian"), "demo session " + copy_tag}) {
    const test::WebReply opened = service.post("/session/create", {{"name", typed}});
    ASSERT_EQ(opened.status, 200) << typed << ": " << opened.body;
    EXPECT_THAT(opened.json()["active_db"].get<std::string>(), Not(StartsWith("~/.qrv-kg/demo_"))) << typed;
    // The marker planted beside demo_robin must not make the newcomer look like someone who has
    // been here before.
    EXPECT_EQ(opened.json()["first_login"], true) << typed;
  }
  for (const auto& [name, content] : prepared) EXPECT_EQ(files::read(test::demo_file(name)), content) << name;
  EXPECT_EQ(test::entries_beginning("demo_"), demo_files) << "no marker, log or side file beside a demo's graph";
}

TEST_F(Demos, ADemonstrationsGraphOpensOnlyThroughTheDemonstration) {
  seed();
  const Json demo = service.post("/demo/session").json();
  const std::string copy = demo["active_db"];
  { const test::Graph run_copy("demo_coll_0123abcd_robin"); }
  // Taken after the session copy and the run copy exist, so both belong to what must stay
  // unchanged.
  const std::vector<std::string> demo_files = test::entries_beginning("demo_");
  std::map<std::string, std::optional<std::string>> prepared;
  for (const std::string& name : demo_files) prepared[name] = files::read(test::demo_file(name));

  // Two prepared graphs, one reached through a "./" that a plain comparison of paths would let by,
  // the copy of the open session, and a copy named like those of a collective run.
  for (const std::string& graph :
       {std::string("~/.qrv-kg/demo_robin.db"), std::string("~/.qrv-kg/demo_org.db"),
        std::string("~/.qrv-kg/./demo_marian.db"), copy, std::string("~/.qrv-kg/demo_coll_0123abcd_robin.db")}) {
    // Five paths in three modes make fifteen attempts, and the mode must make no difference to any
    // of them.
    for (const char* mode : {"individual", "organization", "test"}) {
      // mode is a character pointer, so one side is made a std::string to compare the text and not
      // the addresses.
      const test::WebReply refused =
          service.post("/session/create", {{"orrivane_mode", mode},
                                           {"active_db", graph},
                                           {"contributor_tag", mode == std::string("test") ? "" : "amy"}});
      EXPECT_EQ(refused.status, 409) << graph << " " << mode;
      EXPECT_EQ(refused.detail(),
                "That graph is a demonstration's: it opens only in the demonstration, on a copy of its own. Give "
                "your name to open a graph of yours.")
          << graph << " " << mode;
    }
  }
  for (const auto& [name, content] : prepared) EXPECT_EQ(files::read(test::demo_file(name)), content) << name;
  EXPECT_EQ(test::entries_beginning("demo_"), demo_files) << "no marker, log or side file beside a demo's graph";
  // The demonstration itself goes on as before, on its copy.
  EXPECT_EQ(service.get("/session/" + demo["session_id"].get<std::string>() + "/state").status, 200);
  // The refusals concern opening a graph by its path; the demo route still makes fresh copies.
  EXPECT_EQ(service.post("/demo/session").status, 200);
}

/// A copy is made under the graph's lock, with every write acknowledged before it and an identity of its own, however
/// writes, checkpoints and backups race it: a copy of the file alone missed the writes still in the log, and one made
/// while a checkpoint wrote was torn, refused at its first read or the end of the service.
TEST_F(Demos, ACopyHoldsEveryWriteOfItsGraphWhateverRacesIt) {
  seed();
  const test::Graph robin("demo_robin");
  // Counts a leaf together with its link to the domain, so a node copied without its link does not
  // pass for a whole write.
  const auto count_raced = [](const test::Graph& graph) {
    return graph.count("(:Project {name: 'raced'})-[:FURTHERS]->(:BasalEnd {id: 'BOUGH_CARE'})");
  };
  // Raised after a write has returned, so its value is never more than the number of writes
  // acknowledged.
  std::atomic<int> written = 0;
  // Runs on one thread at a time: the test's own for the first forty leaves, then the single
  // writer thread. That keeps the ids distinct, since the number is read first and raised later.
  const auto write = [&] {
    robin.leaf(fmt::format("raced_{}", written.load()), "raced", "BOUGH_CARE");
    ++written;
  };
  // Makes sure that there are writes to lose before the first copy is taken.
  for (int leaf = 0; leaf < 40; ++leaf) write();

  // Declared before the threads that read it, so it outlives them: racing is destroyed first, and
  // that joins them.
  std::atomic<bool> done = false;
  std::vector<std::jthread> racing;
  racing.emplace_back([&] {
    while (!done) write();
  });
  // Checkpoints run against both the writer and the copying.
  racing.emplace_back([&] {
    while (!done) robin.driver().checkpoint();
  });
  for (int copy = 0; copy < 12; ++copy) {
    SCOPED_TRACE(fmt::format("copy {}", copy));
    // Read before the copy is asked for, which makes it a lower bound. If 57 writes were
    // acknowledged by then, a copy holding 60 is right, as writing goes on, but one holding 56 has
    // lost a write.
    const int acknowledged = written;
    const test::WebReply opened = service.post("/demo/session");
    ASSERT_EQ(opened.status, 200) << opened.body;
    const std::string session = opened.json()["session_id"];
    // Opened directly under the copy's own name, so the count comes from the copied file and not
    // from demo_robin.
    EXPECT_GE(count_raced(test::Graph(Path(opened.json()["active_db"].get<std::string>()).stem().string())),
              acknowledged);
    // The service must be able to read the copy too, not just the test.
    EXPECT_EQ(service.get("/nodes/list?session_id=" + session).status, 200);
    const test::WebReply backup = service.get("/graph/backup?session_id=" + session);
    ASSERT_EQ(backup.status, 200);
    // The backup arrives as bytes; saved in the data folder under a graph's name, it can be opened
    // and counted like the others.
    files::replace(paths::data_folder() / fmt::format("backup_{}.db", copy), backup.body);
    // The backup is of the session's copy, so the same lower bound holds for it.
    EXPECT_GE(count_raced(test::Graph(fmt::format("backup_{}", copy))), acknowledged);
  }
  // The threads watch nothing but this flag, and a jthread joins when destroyed, so it has to be
  // set before racing goes out of scope.
  done = true;
}

TEST_F(Demos, ASessionWhoseCopyCantBeOpenedLeavesNeitherCopyNorSession) {
  seed();
  // The file is there, so the search for the prepared graph succeeds, and the failure comes later,
  // on opening the copy.
  files::replace(test::demo_file("demo_robin.db"), "not a graph");
  EXPECT_GE(service.post("/demo/session").status, 500);
  // Both the copied file and the session must be taken back, or each failed attempt would leave
  // one behind.
  EXPECT_THAT(test::entries_beginning("demo_session_"), IsEmpty());
  EXPECT_THAT(session_manager.all_sessions(), IsEmpty());
}

TEST_F(Demos, ACollectiveRunLooksForEveryGraphBeforeItCopiesOrCalls) {
  seed();
  // With calls paid for, the absent graph is the one thing left to stop the run.
  pay();
  std::filesystem::remove(test::demo_file("demo_marian.db"));
  EXPECT_EQ(service.post("/demo/collective").detail(), "Demo graph not found: demo_marian.db — run seed_demo_graphs");
  // Marian's graph is gone as well, yet the convoy run names Little John's: it has two characters
  // and does not need hers.
  std::filesystem::remove(test::demo_file("demo_littlejohn.db"));
  EXPECT_EQ(service.post("/demo/collective/convoy").detail(),
            "Demo graph not found: demo_littlejohn.db — run seed_demo_graphs");
  EXPECT_EQ(service.post("/demo/collective").status, 404);
  // A run that finds a graph absent must cost nothing and leave nothing, even when the other
  // characters' graphs are there.
  EXPECT_THAT(provider.requests(), IsEmpty());
  EXPECT_THAT(test::entries_beginning("demo_coll_"), IsEmpty());
}

TEST_F(Demos, ACollectiveRunSetsTheCharactersSideBySideOnCopiesThatGo) {
  seed();
  pay();
  // One reply per character, used in the order they are assessed: Robin Hood, Little John, Maid
  // Marian.
  provider.when(
      ASSESSMENT,
      ratings(rated("Distribute to villages", "STRENGTHEN"), rated("Reserve operational capacity", "STRAIN")),
      ratings(rated("Distribute to villages", "DEGRADE"), rated("Reserve operational capacity", "STRENGTHEN")),
      // Maid Marian's reply leaves the second option unrated.
      Json{{"options", {rated("Distribute to villages", "STRAIN")}}});
  // Kept to show at the end that the prepared graph was not touched by the run.
  const std::optional<std::string> marian = files::read(test::demo_file("demo_marian.db"));
  const test::WebReply reply = service.post("/demo/collective");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json run = reply.json();
  EXPECT_EQ(keys_of(run), Json({"situation", "participants", "options", "matrix", "full_results", "narrative"}));
  EXPECT_EQ(run["participants"], Json({"Robin Hood", "Little John", "Maid Marian"}));
  // Results are filed under the characters' display names, in the same order as the participants.
  EXPECT_EQ(keys_of(run["full_results"]), run["participants"]);
  EXPECT_EQ(run["options"][1]["name"], "Reserve operational capacity");
  EXPECT_THAT(run["options"][1]["desc"].get<std::string>(), StartsWith("Retain enough stores"));
  EXPECT_EQ(run["narrative"], "They part over the stores.");

  ASSERT_THAT(run["matrix"], SizeIs(2));
  // Works out each row's mean from its own scores, so the check doesn't depend on what a severity
  // is worth.
  for (const Json& row : run["matrix"]) {
    EXPECT_EQ(keys_of(row), Json({"option", "personal_scores", "mean_ie"}));
    EXPECT_EQ(keys_of(row["personal_scores"]), run["participants"]);
    double sum = 0.0;
    bool all_rated = true;
    // An unrated score is null; it is left out of the sum and marks the row as incomplete.
    for (const auto& [label, score] : row["personal_scores"].items()) {
      all_rated = all_rated && !score.is_null();
      if (!score.is_null()) sum += score.get<double>();
    }
    // A mean of those who rated the option would stand for all three.
    if (all_rated) {
      // The tolerance is half a unit in the fourth decimal place, which lets a mean rounded to
      // four places pass.
      EXPECT_NEAR(row["mean_ie"].get<double>(), sum / 3, 0.00005);
    }
    // Holds in both directions: a complete row must have a mean, and a row with a gap must not.
    EXPECT_EQ(row["mean_ie"].is_null(), !all_rated);
  }
  const Json& distribute = run["matrix"][0]["personal_scores"];
  // Lower is better on this scale: Robin Hood's STRENGTHEN must score below Little John's DEGRADE.
  EXPECT_LT(distribute["Robin Hood"].get<double>(), distribute["Little John"].get<double>());
  // The option left out of Marian's reply shows as null in the matrix and as UNKNOWN in her full
  // results, never as a zero that would read like a rating.
  EXPECT_TRUE(run["matrix"][1]["personal_scores"]["Maid Marian"].is_null());
  EXPECT_EQ(run["full_results"]["Maid Marian"][1]["verdict"], "UNKNOWN");

  // The pauses fall between characters: three of them give two pauses.
  EXPECT_THAT(test::sandbox().clock.sleeps(), ElementsAre(2.0, 2.0));
  EXPECT_THAT(test::printed(), AllOf(HasSubstr("[demo/collective] assessing Robin Hood...\n"),
                                     HasSubstr("[demo/collective] assessing Maid Marian...\n")));
  // An empty listing alone could mean that no copies were made; the printed name in the next check
  // shows that they were.
  EXPECT_THAT(test::entries_beginning("demo_coll_"), IsEmpty());
  EXPECT_THAT(test::printed(), ContainsRegex("demo_coll_[0-9a-f]{8}_marian\\.db"));
  EXPECT_EQ(files::read(test::demo_file("demo_marian.db")), marian);
  EXPECT_THAT(provider.last_prompt(), HasSubstr("The Merry Men have accumulated a season's worth of stores"));

  // One reply is scripted here and both characters of the convoy run are rated from it.
  provider.when(ASSESSMENT, ratings(rated("Raid the convoy", "DESTROY"), rated("Build alliances", "STRAIN")));
  const Json convoy = service.post("/demo/collective/convoy").json();
  EXPECT_EQ(convoy["participants"], Json({"Robin Hood", "Little John"}));
  EXPECT_EQ(convoy["matrix"][0]["option"], "Raid the convoy");
  // The sandbox's clock still holds the two pauses of the first run, and two characters add one
  // more.
  EXPECT_THAT(test::sandbox().clock.sleeps(), SizeIs(3));
}

TEST_F(Demos, ARefusedRunLeavesNoCopyBehind) {
  seed();
  // Nobody pays: a machine of one person with no key saved. The refusal sends nobody to the demo they are in.
  constexpr auto UNPAID =
      "This demo runs on a key saved on this machine, and none is saved yet. Leave the demo, add "
      "your own key in Settings, then try the demo again.";
  const test::WebReply refused = service.post("/demo/collective");
  EXPECT_EQ(refused.status, 502);
  EXPECT_EQ(refused.detail(), UNPAID);
  // Opening a demo session needs no key. The refusal comes with the first step that would call the
  // model, in the same words as for the collective run.
  const Json demo = service.post("/demo/session").json();
  EXPECT_EQ(service
                .post("/individual/decide/assess-all",
                      {{"session_id", demo["session_id"]}, {"options", demo["demo_options"]}})
                .detail(),
            UNPAID);
  EXPECT_THAT(provider.requests(), IsEmpty());
  EXPECT_THAT(test::entries_beginning("demo_coll_"), IsEmpty());

  // On a shared service a visitor's address has an allowance of its own.
  test::sandbox().configure("SINGLE_USER_MODE", false);
  // An allowance of zero makes the first call the one that is refused.
  test::sandbox().configure("DEMO_CALL_CAP_PER_KEY", 0);
  EXPECT_THAT(service.post("/demo/collective/convoy").detail(), StartsWith("This demo session has reached its limit."));
  EXPECT_THAT(test::entries_beginning("demo_coll_"), IsEmpty());
  // Back to a machine of one person, where a saved key can pay for the demo.
  test::sandbox().configure("SINGLE_USER_MODE", true);

  // With a key saved on the machine, that key pays.
  save_owner_key(PersonName::read("someone"), {.api_key = "sk-saved"});
  // The same run that was refused above now completes, and it too removes its copies.
  provider.when(ASSESSMENT, ratings(rated("Raid the convoy", "DESTROY"), rated("Build alliances", "STRAIN")));
  provider.when(NARRATIVE, "They differ.");
  EXPECT_EQ(service.post("/demo/collective/convoy").status, 200);
  EXPECT_THAT(test::entries_beginning("demo_coll_"), IsEmpty());
}

TEST_F(Demos, AVerdictRecordedAsTheAllowanceRunsOutIsGivenWithWhyNoCounselFollows) {
  seed();
  test::sandbox().configure("SINGLE_USER_MODE", false);  // the operator's key pays for the demo
  constexpr auto COUNSEL = "POST-VERDICT COUNSEL (HARD VETO)";
  // Answers any prompt that no phrase below picks out, so the test need not script the whole path
  // to the verdict.
  provider.otherwise("What matters most to you here?");
  provider.when("FUNCTIONAL RESTATEMENT", test::Reply::failure());
  provider.when("PRINCIPLE BEING TESTED:", "STEP 1: Lies. STEP 2: They spread. STEP 3: Nobody is trusted.");
  // Three roots rated DESTROY are what bring about the hard veto.
  provider.when("\"malformed_maxim\": false", Json{{"impacts",
                                                    {{{"id", "ROOT_JUSTICE"}, {"severity", "DESTROY"}},
                                                     {{"id", "ROOT_FREEDOM"}, {"severity", "DESTROY"}},
                                                     {{"id", "ROOT_REASON"}, {"severity", "DESTROY"}}}}});
  provider.when(COUNSEL, "Lying undoes the trust that it feeds on.");
  // Lives outside the lambda and is overwritten at each run, so at the end it names the second
  // demo's graph.
  std::string graph;
  // Opens a new demo each time, so the second run starts with a fresh session and graph but the
  // same scripted replies.
  const auto test_in_a_demo = [&] {
    const Json demo = service.post("/demo/session").json();
    graph = Path(demo["active_db"].get<std::string>()).stem().string();
    return service.post("/dialogue/turn", {{"session_id", demo["session_id"]},
                                           {"input", "/test I will lie to my sister whenever it suits me."}});
  };
  const test::WebReply first = test_in_a_demo();
  ASSERT_EQ(first.json()["verdict"], "HARD_VETO") << first.body;
  const std::vector<std::string> prompts = provider.prompts();
  // The position of the counsel's prompt equals the number of calls before it. If it is the sixth
  // prompt, its index is 5, and an allowance of 5 pays for exactly those that lead to the verdict.
  const auto counsel =
      std::ranges::find_if(prompts, [&](const std::string& sent) { return text::contains(sent, COUNSEL); });
  ASSERT_NE(counsel, prompts.end());

  // The next demo's allowance runs out just before the counsel: the verdict, recorded by then, is given.
  test::sandbox().configure("DEMO_CALL_CAP_PER_KEY", counsel - prompts.begin());
  forget_process_wide_state();  // so that the allowance is read again
  const test::WebReply ran_out = test_in_a_demo();
  ASSERT_EQ(ran_out.status, 200) << ran_out.body;
  EXPECT_EQ(ran_out.json()["verdict"], "HARD_VETO");
  // The reason stands where the counsel would have been, so the person learns why the reply stops
  // at the verdict.
  EXPECT_THAT(json::text(ran_out.json(), "response"),
              AllOf(Not(HasSubstr("Lying undoes")),
                    HasSubstr("The verdict is recorded, but no counsel follows it: This demo session has reached its "
                              "limit.")));
  // The verdict is in the graph as well as in the reply, and it was recorded once.
  EXPECT_EQ(test::Graph(graph).count("(:ManifoldPoint {verdict: 'HARD_VETO'})"), 1);
}

TEST_F(Demos, AThreadOfADemoPastItsAllowanceIsClosedUnderItsFirstWords) {
  seed();
  test::sandbox().configure("SINGLE_USER_MODE", false);
  test::sandbox().configure("DEMO_CALL_CAP_PER_KEY", 0);
  // Scripted so that a title would be available; the closing must do without it.
  provider.when("produce a short title", "A talk");
  const std::string session = service.post("/demo/session").json()["session_id"];
  // The file of the live conversation is found from the session's graph. The hold on the session
  // ends with this statement, before the request that closes the thread.
  const Path live = _chat_sidecar_path(session_manager.require(session)->active_db);
  // The thread is written by hand, because with no allowance left no turn could produce one.
  write_side_file(live, Json::array({{{"role", "user"}, {"content", "Why raid the convoy?"}},
                                     {{"role", "assistant"}, {"content", "For the village."}}}));
  const test::WebReply closed = service.post("/chat/history/close", {{"session_id", session}});
  ASSERT_EQ(closed.status, 200) << closed.body;
  // Closing takes the thread out of the live file and puts it in the history, and that must work
  // although the title can't be generated.
  EXPECT_FALSE(std::filesystem::exists(live));
  const Json listed = service.get("/chat/history?session_id=" + session).json()["sessions"];
  ASSERT_THAT(listed, SizeIs(1));
  // The person's first message stands in for the generated title.
  EXPECT_EQ(listed[0]["title"], "Why raid the convoy?");
  EXPECT_THAT(provider.requests(), IsEmpty()) << "no title is asked for past the allowance";
}

TEST_F(Demos, TheRightsDemoListsItsThreeRules) {
  // The rules are available without a session and without seeded graphs.
  const Json rules = service.get("/demo/org/rules").json()["rules"];
  ASSERT_THAT(rules, SizeIs(3));
  EXPECT_EQ(lists::map(rules, [](const Json& rule) { return rule["id"].get<std::string>(); }),
            (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(rules[1]["label"], "Villages First");
  EXPECT_THAT(rules[2]["text"].get<std::string>(), StartsWith("The Merry Men shall maintain a sixty-day"));
  EXPECT_EQ(keys_of(rules[0]), Json({"id", "label", "text", "note"}));
}

TEST_F(Demos, TheRightsDemoSeedsItsGraphOnceAndTestsTheChosenRule) {
  test::sandbox().configure("OPERATOR_MODE", true);
  // Blanks count as no rule. The refusal comes before any seeding or model call, as the next two
  // checks show.
  EXPECT_EQ(service.post("/demo/org/rights", {{"rule_id", "custom"}, {"custom_rule", "   "}}).detail(),
            "custom_rule is required when rule_id is 'custom'");
  EXPECT_FALSE(std::filesystem::exists(test::demo_file("demo_org.db")));
  EXPECT_THAT(provider.requests(), IsEmpty());

  provider.when(RULE_RATING, Json{{"impacts",
                                   {{{"id", "BOUGH_MASTERY"}, {"severity", "DESTROY"}},
                                    {{"id", "BOUGH_VITALITY"}, {"severity", "DESTROY"}}}}});
  provider.when(RIGHTS_NARRATIVE, " Little John loses the band. ");
  // Sent without a body, which selects the default rule.
  const test::WebReply first = service.post("/demo/org/rights");
  ASSERT_EQ(first.status, 200) << first.body;
  // The graphs are seeded once the rule is rated, so a rating that nobody pays for makes none.
  EXPECT_THAT(test::printed(), ContainsRegex("\\[demo/org/rights\\] transducing rule → Bough impact ratings\n(.*\n)*"
                                             ".*demo_org.db not found — seeding now\n"));
  const Json result = first.json();
  EXPECT_EQ(keys_of(result),
            Json({"rule", "rule_label", "rule_note", "proposer", "proposer_note", "stakeholders", "impact_list",
                  "verdict", "iis_found", "affected_agents", "ks_delta", "ks_fractions", "narrative"}));
  EXPECT_EQ(result["rule_label"], "Proportional Distribution");
  EXPECT_EQ(result["proposer"], "Robin Hood");
  EXPECT_EQ(result["stakeholders"][2],
            Json({{"id", "sheriff"}, {"label", "The Sheriff of Nottingham"}, {"role", "affected_party"}}));
  EXPECT_EQ(result["narrative"], "Little John loses the band.");
  EXPECT_THAT(test::printed(), HasSubstr("[demo/org/rights] verdict: " + result["verdict"].get<std::string>()));
  // Little John's ends are all that the rule destroys, and the villages' Vitality.
  EXPECT_THAT(result["affected_agents"], Contains("Little John"));
  // Agents are reported by the names people read, not by the ids used in the graph.
  EXPECT_THAT(result["affected_agents"], Not(Contains("littlejohn")));
  // The fractions may cover some of the stakeholders, but each key has to be one of these four
  // display names.
  for (const auto& [agent, fraction] : result["ks_fractions"].items()) {
    EXPECT_THAT(agent,
                AnyOf("Little John", "Maid Marian", "The Sheriff of Nottingham", "The Villages of Nottinghamshire"));
  }

  // Empties what has been printed so far; otherwise the seeding line of the first run would still
  // be found below.
  test::sandbox().console.take_output();
  const Json custom =
      service.post("/demo/org/rights", {{"rule_id", "custom"}, {"custom_rule", "  Share by need.  "}}).json();
  // The custom rule is trimmed, gets a general label and has an empty note.
  EXPECT_EQ(custom["rule"], "Share by need.");
  EXPECT_EQ(custom["rule_label"], "Custom rule");
  EXPECT_EQ(custom["rule_note"], "");
  // The graph from the first run is used again.
  EXPECT_THAT(test::printed(), Not(HasSubstr("seeding now")));
  // Ids must match exactly. An unknown letter or the wrong case falls back to the default rule,
  // and the custom_rule sent along is ignored.
  for (const char* id : {"D", "a", "Custom"}) {
    EXPECT_EQ(service.post("/demo/org/rights", {{"rule_id", id}, {"custom_rule", "x"}}).json()["rule_label"],
              "Proportional Distribution")
        << id;
  }
  const Json b = service.post("/demo/org/rights", {{"rule_id", "B"}}).json();
  EXPECT_THAT(b["rule"].get<std::string>(), StartsWith("The Merry Men shall distribute all accumulated stores"));
  EXPECT_THAT(b["rule_note"].get<std::string>(), HasSubstr("Little John's ends bear the full burden"));
}

TEST_F(Demos, TheRightsDemoFailsWhenItsGraphCantBeMadeOrItsRuleRated) {
  test::sandbox().configure("OPERATOR_MODE", true);
  provider.when(RULE_RATING, "No ratings here.");
  // The graphs are in place, so the reply without ratings is all that can fail this first request.
  seed();
  const test::WebReply unrated = service.post("/demo/org/rights");
  EXPECT_EQ(unrated.status, 502);
  EXPECT_EQ(unrated.detail(), "The rule could not be rated: the model call failed or was refused.");

  // Even with no data folder the answer is 502: the rule is rated first, and that failure ends the
  // request before any seeding.
  std::filesystem::remove_all(paths::data_folder());
  EXPECT_EQ(service.post("/demo/org/rights").status, 502);
  EXPECT_FALSE(std::filesystem::exists(test::demo_file("demo_org.db"))) << "a rule that was not rated seeds nothing";
  // A plain file now stands where the folder should be, so the seeder can't write even though the
  // rating succeeds.
  files::replace(paths::data_folder(), "not a folder");
  provider.when(RULE_RATING, Json{{"impacts", {{{"id", "BOUGH_MASTERY"}, {"severity", "DESTROY"}}}}});
  // 500 marks a failure of the service's own work, against 502 for a failed rating.
  EXPECT_EQ(service.post("/demo/org/rights").status, 500);
  EXPECT_THAT(test::printed(), HasSubstr("seed_demo_graphs ended with status 1: "));
}

TEST_F(Demos, ASuggestionIsTheModelsRuleOrAFailure) {
  test::sandbox().configure("OPERATOR_MODE", true);
  provider.when(SUGGESTION, "  Share the stores by need.  ");
  // The verdict passed in is worked into the prompt, and the model's text is trimmed before it is
  // returned.
  EXPECT_EQ(service.post("/demo/org/rights/suggest", {{"previous_verdict", "ASYMMETRIC"}}).json(),
            Json({{"suggested_rule", "Share the stores by need."}}));
  EXPECT_THAT(provider.last_prompt(), HasSubstr("A previous rule produced a verdict of ASYMMETRIC"));
  // An empty reply is treated like a failed call, so the client never receives a blank suggestion.
  provider.when(SUGGESTION, "");
  const test::WebReply empty = service.post("/demo/org/rights/suggest");
  EXPECT_EQ(empty.status, 502);
  EXPECT_EQ(empty.detail(), "No rule was suggested: the model call failed or was refused.");
  // Without an earlier verdict the prompt must not speak of an earlier rule.
  EXPECT_THAT(provider.last_prompt(), Not(HasSubstr("A previous rule")));
}

}  // namespace
}  // namespace orrivane
