/*
 * Checks the collective-project routes through a web service that runs inside the test, from
 * creating a project to the rights verdict and the coverage gaps. The tests work from the outside:
 * they post to a route, read the state back, and open the project's own store to count nodes where
 * a reply can't show them. The common course is plan() for two people and two options, then
 * artifact() and rated() for a participant's submission, then a contestation or a verdict on it.
 * The model's answers are scripted in the provider. The last tests send such requests from several
 * threads and check what is kept, whoever came first.
 */
#include <array>
#include <cmath>
#include <thread>

#include <gmock/gmock.h>

#include "engine/collective/share_codes.h"
#include "project_store/driver.h"
#include "project_store/records.h"
#include "support/crypto.h"
#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

// Reduces rows to one member each, in row order, so that ElementsAre can check the content, the
// count and the order in one go.
std::vector<std::string> texts(const Json& rows, std::string_view key) {
  return lists::map(rows, [&](const Json& row) { return json::text(row, key); });
}

// Kept with its tilde because this constant is initialised before any test runs. Its uses pass it
// through expand_home, so the home is looked up while the test is running.
const Path PROJECTS = "~/.qrv-kg/projects";

// GoogleTest builds a new fixture for each test, so no scripted reply carries over. The tests also
// count on starting with no project at all: ReadingAProjectThatIsNotThereCreatesNothing expects
// even the projects folder to be missing.
class Collective : public testing::Test {
 protected:
  /// "Plan" with ann and bo, and the options Move and Stay.
  void plan() {
    // A failed ASSERT leaves only plan(), not the test that called it: the test is marked as
    // failed but its body goes on, so the first failure printed is the one to look at. On a
    // project that exists already, this call adds the people it lacks.
    ASSERT_EQ(service.post("/project/create", {{"name", "Plan"}, {"participants", {"ann", "bo"}}}).status, 200);
    const Json options = Json::parse(R"([{"name": "Move", "desc": "to the city"}, {"name": "Stay"}])");
    ASSERT_EQ(service.post("/project/Plan/options", {{"options", options}}).status, 200);
  }

  /// An artifact as the participant's own installation makes it.
  static std::string artifact(std::string_view name, const Json& furthers, const Json& options) {
    // The created_at is the same in each artifact. Where a test speaks of a later artifact, the
    // order of submission alone makes it later.
    return encode_collective_artifact({{"participant_name", name},
                                       {"furthers", furthers},
                                       {"options", options},
                                       {"created_at", "2026-01-01T00:00:00"}});
  }

  // One option with one impact. The verdict is APPROVED whatever the severity, even DESTROY, so a
  // test that gets another verdict back knows that it was worked out and not copied from here. The
  // explicit Json::array matters: with bare braces, a list of one object is ambiguous with the
  // object itself.
  static Json rated(std::string_view option, std::string_view bough, std::string_view severity, double ie = 0.0) {
    return {{"name", option},
            {"impact_list", Json::array({{{"id", bough}, {"severity", severity}, {"reason", "r"}}})},
            {"ie", ie},
            {"verdict", "APPROVED"}};
  }

  // Declared before the service, so it is built first and destroyed last: the service never
  // outlives the provider that scripts its answers.
  test::ScriptedProvider provider;
  test::WebService service;
};

// The list of participants mixes the awkward cases: padding, an empty name, a repeat, a path and a
// number. The reply echoes the names as cleaned, with the empty one dropped and 7 turned into
// text, but still with both Anas. The stored project, read further down, has Ana once.
TEST_F(Collective, CreationKeysTheProjectAndRecordsEachParticipantOnce) {
  const Json reply =
      service
          .post("/project/create", {{"name", " My Project "}, {"participants", {" Ana ", "Ben", "", "Ana", "../x", 7}}})
          .json();
  // The key is made from the trimmed name, with the inner space as an underscore. It also names
  // the file, as the .db check below shows.
  EXPECT_EQ(reply["file_key"], "My_Project");
  EXPECT_EQ(reply["name"], "My Project");
  EXPECT_THAT(lists::map(reply["participants"], json::plain_text), ElementsAre("Ana", "Ben", "Ana", "../x", "7"));
  EXPECT_TRUE(fs::exists(paths::expand_home("~/.qrv-kg/projects/My_Project.db")));
  // Creating under a name that exists is no error: it returns the same project_id, which is what
  // lets later tests add participants by posting again.
  EXPECT_EQ(
      service.post("/project/create", {{"name", "My Project"}, {"participants", Json::array()}}).json()["project_id"],
      reply["project_id"]);

  const Json state = service.get("/project/My_Project").json();
  EXPECT_THAT(texts(state["participants"], "name"), ElementsAre("Ana", "Ben", "../x", "7"));
  // Named as every reply names a graph: where the server keeps its files is no reply's business.
  EXPECT_EQ(state["participants"][0]["db_path"], "~/.qrv-kg/ana.db");
  // Index 2 is "../x", since the second Ana took no row. The graph's path keeps only the x, so a
  // typed name can't lead out of the folder.
  EXPECT_EQ(state["participants"][2]["db_path"], "~/.qrv-kg/x.db") << "for a participant typed \"../x\"";
  // The length of 6 is given because a string built from the bare literal would end at the NUL and
  // send just "a".
  const test::WebReply nul =
      service.post("/project/create", {{"name", "Other"}, {"participants", {std::string("a\0b.db", 6)}}});
  EXPECT_EQ(nul.status, 400) << "a NUL would cut a file's name";
  EXPECT_EQ(nul.detail(), "A name can't hold a control character: give it without.");
  // The state goes by the key, with its underscore, while the creation reply above gave the name
  // as typed.
  EXPECT_EQ(state["name"], "My_Project");
  EXPECT_EQ(service.post("/project/create", {{"name", "?? "}, {"participants", Json::array()}}).detail(),
            "Project name required");
  // "Plan (B)" keeps its letters and one underscore for the space, while the parentheses vanish.
  // Different names can therefore share a key, which the next test is about.
  EXPECT_EQ(service.post("/project/create", {{"name", "Plan (B)"}, {"participants", Json::array()}}).json()["file_key"],
            "Plan_B");
}

// Two names may take one key, as "Q3 Budget" and "Q3/Budget" both take Q3_Budget. The first to
// come owns the key, and the other is refused both when creating and when reading. "Q3Budget" has
// no underscore, so it is a separate project.
TEST_F(Collective, ANameReachesTheProjectCreatedUnderItAndNoNameTakesAnothersFile) {
  const auto create = [&](std::string_view name) {
    return service.post("/project/create", {{"name", name}, {"participants", {"ann"}}});
  };
  ASSERT_EQ(create("Q3 Budget").status, 200);
  ASSERT_EQ(create("Q3Budget").status, 200);  // bob's, under a key of its own
  // Gives bob's project options, so that a read of "Q3 Budget" that strayed into it would show
  // them. The empty list expected below then proves something.
  service.post("/project/Q3Budget/options", {{"options", Json::parse(R"([{"name": "Cut"}, {"name": "Grow"}])")}});

  // The slash becomes an underscore just as the space does, so this lands on the key of "Q3
  // Budget" under another name. The refusal names the owner and the key.
  const test::WebReply slashed = create("Q3/Budget");
  EXPECT_EQ(slashed.status, 409);
  EXPECT_EQ(slashed.detail(),
            "The project 'Q3 Budget' is already kept under the key Q3_Budget, which this name also takes: give the new "
            "project another name.");
  EXPECT_EQ(create("Q3 Budget").status, 200) << "the same name again adds to its own project";

  const Json typed = service.get("/project/Q3%20Budget").json();
  EXPECT_EQ(typed["options"], Json::array()) << "not bob's Q3Budget";
  // A name refused at creation because its key is another project's reads nothing of that project, on any road.
  ASSERT_EQ(create("Q3 Plan \u2615").status, 200);
  const std::string other_key =
      "The project 'Q3 Plan \u2615' is already kept under the key Q3_Plan_, which this name "
      "also takes: give the new project another name.";
  // The two symbols both drop out of the key and leave Q3_Plan_ with its trailing underscore, so
  // only a comparison of the full names tells the projects apart.
  EXPECT_EQ(create("Q3 Plan \u2708").detail(), other_key);
  for (const char* road : {"", "/ends", "/invite", "/setup", "/results"}) {
    // %E2%9C%88 is the UTF-8 of U+2708, the symbol of the refused name. The empty road is the
    // plain project page, so that the check covers it as well as the pages below it.
    const test::WebReply read = service.get(fmt::format("/project/Q3%20Plan%20%E2%9C%88{}", road));
    EXPECT_EQ(read.status, 404) << road;
    EXPECT_EQ(read.detail(), other_key) << road;
  }
  EXPECT_EQ(service.get("/project/Q3_Plan_").status, 200) << "its key, as the replies give it, is its address";
  // Opens the store directly, since no reply would show a second project node. The refused
  // "Q3/Budget" must have added none to this file.
  const ProjectDriver pd(paths::expand_home(PROJECTS.string()) / "Q3_Budget.db");
  EXPECT_EQ(pd.conn().execute("MATCH (p:QrvProject) RETURN count(p) AS n").count("n"), 1);
}

// Names are compared in two ways. For people, case, spaces, hyphens and underscores don't count,
// so a near spelling means the same person. For projects, different Unicode spellings of the same
// text are one name.
TEST_F(Collective, OnePersonIsOneParticipantAndOneNameTypedAnyWayIsOneProject) {
  const auto create = [&](std::string_view name, const Json& participants) {
    return service.post("/project/create", {{"name", name}, {"participants", participants}});
  };
  // The three spellings clash with each other within one request, before anything is stored. The
  // refusal names the first of them, ann-lee, as the one to keep.
  const test::WebReply twice = create("Plan", {"ann-lee", "Ann Lee", "ann_lee"});
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(
      twice.detail(),
      "That name is too close to the member name 'ann-lee': give another, or use 'ann-lee' itself if it is yours.");
  EXPECT_FALSE(fs::exists(paths::expand_home(PROJECTS.string()) / "Plan.db")) << "a refused creation keeps nothing";

  // As a project made before keeps its participant, under the name that the page then sent.
  {
    // Opening a driver on a path that doesn't exist creates the store. The inner scope closes it
    // again before the service is asked to open the same file.
    const ProjectDriver pd(paths::expand_home(PROJECTS.string()) / "Plan.db");
    upsert_participant(pd.conn(), upsert_project(pd.conn(), "Plan"), "Ann_Lee", "~/.qrv-kg/Ann_Lee.db");
  }
  // Against a stored participant, creation accepts the exact spelling and refuses a near one,
  // because it can't know whether a second person is meant.
  EXPECT_EQ(
      create("Plan", {"Ann Lee"}).detail(),
      "That name is too close to the member name 'Ann_Lee': give another, or use 'Ann_Lee' itself if it is yours.");
  // Ann_Lee matches her stored name exactly, so the clash here is Bo with bo. The next line
  // repeats bo in the same spelling, which is no clash and makes one participant.
  EXPECT_EQ(create("Plan", {"Ann_Lee", "bo", "Bo"}).status, 409);
  ASSERT_EQ(create("Plan", {"Ann_Lee", "bo", "bo"}).status, 200);
  EXPECT_THAT(texts(service.get("/project/Plan").json()["participants"], "name"), ElementsAre("Ann_Lee", "bo"));

  // Her artifact, named as she typed her name, is hers.
  service.post("/project/Plan/options", {{"options", Json::parse(R"([{"name": "Move"}, {"name": "Stay"}])")}});
  const test::WebReply recorded = service.post(
      "/project/Plan/participant/submit",
      {{"artifact", artifact("Ann Lee", Json::object(), Json::array({rated("Move", "BOUGH_CARE", "STRAIN")}))}});
  ASSERT_EQ(recorded.status, 200) << recorded.body;
  // Submitting is more lenient than creating: "Ann Lee" was refused above as a new participant,
  // but here it is resolved to the stored Ann_Lee. The reply gives the stored name, and the number
  // of participants stays at two.
  EXPECT_EQ(recorded.json()["participant"], "Ann_Lee");
  EXPECT_EQ(service.get("/project/Plan").json()["participants"].size(), 2);

  // A name typed composed, decomposed or in fullwidth letters is one name, and one project.
  const std::string composed = "Caf\u00e9 Plan";
  // The composed form holds é as one code point, the decomposed one an e followed by the combining
  // accent U+0301. They look alike but differ byte for byte, so comparing raw strings would make
  // two projects.
  const std::string decomposed = "Cafe\u0301 Plan";
  const test::WebReply made = create(composed, Json::array());
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(create(decomposed, Json::array()).json()["project_id"], made.json()["project_id"]);
  // These are the fullwidth forms of P, l, a and n. Composing accents would not change them: it
  // takes compatibility folding to bring them to Plan, the project made above.
  EXPECT_EQ(create("\uff30\uff4c\uff41\uff4e", Json::array()).json()["file_key"], "Plan");
  // One made before under the decomposed name's key is reached by either.
  {
    // Stands for a store filed before names were normalised: its name is decomposed and its key
    // has lost the accent. The composed name would give the key Sóle_Plan, so finding this file
    // takes a second look under the old key.
    const ProjectDriver pd(paths::expand_home(PROJECTS.string()) / "Sole_Plan.db");
    upsert_project(pd.conn(), "So\u0301le Plan");
  }
  const Json earlier = create("S\u00f3le Plan", Json::array()).json();
  EXPECT_EQ(earlier["file_key"], "Sole_Plan");
  EXPECT_EQ(service.get("/project/S%C3%B3le%20Plan").status, 200);
  // Without that second look, creation would have made this file beside the old one and split the
  // project in two.
  EXPECT_FALSE(fs::exists(paths::expand_home(PROJECTS.string()) / "S\u00f3le_Plan.db"));
  const ProjectDriver sole(paths::expand_home(PROJECTS.string()) / "Sole_Plan.db");
  EXPECT_EQ(sole.conn().execute("MATCH (p:QrvProject) RETURN count(p) AS n").count("n"), 1);
}

// Reading must leave no trace. A route that opened its store without looking first would create
// it, since opening a missing store makes one.
TEST_F(Collective, ReadingAProjectThatIsNotThereCreatesNothing) {
  for (const char* route : {"/project/Nope", "/project/Nope/setup", "/project/Nope/results", "/project/Nope/ends",
                            "/project/Nope/invite"}) {
    const test::WebReply reply = service.get(route);
    EXPECT_EQ(reply.status, 404) << route;
    EXPECT_EQ(reply.detail(), "Project not found: Nope") << route;
  }
  // Unlike the reads above, this route answers for a missing project too: it reports graph_ready
  // as false and gives no 404.
  EXPECT_EQ(service.post("/project/Nope/coverage-gaps", {{"options", Json::array()}}).json()["graph_ready"], false);
  // Dots alone leave nothing for a key, so the name is called invalid and not merely unknown.
  EXPECT_EQ(service.get("/project/...").detail(), "Invalid project name");
  // Comes after the whole series of requests and looks at the folder, not just at Nope.db: not
  // even the parent may have been made on the way.
  EXPECT_FALSE(fs::exists(paths::expand_home(PROJECTS.string())));
  EXPECT_EQ(service.get("/project/groups").json(), Json::parse(R"({"projects": []})"));
}

TEST_F(Collective, TheListingNamesEveryStoreInOrderAndSkipsOneThatWontOpen) {
  // Created as b, A, a so that the order expected below can't come from the order of creation. A
  // and a are two projects, which needs a file system that tells case apart.
  for (const char* name : {"b", "A", "a"}) service.post("/project/create", {{"name", name}, {"participants", {"ann"}}});
  fs::create_directories(paths::expand_home(PROJECTS.string()) / "broken.db");  // a folder, which can't be opened
  const Json projects = service.get("/project/groups").json()["projects"];
  EXPECT_THAT(texts(projects, "file_key"), ElementsAre("A", "a", "b"));
  EXPECT_EQ(projects[0]["participants"], Json::array({"ann"}));
  EXPECT_EQ(projects[0]["status"], "ACTIVE");
  // The store that failed is left out of the reply and told on the console, so one bad file
  // doesn't cost the user the whole listing.
  EXPECT_THAT(test::printed(), HasSubstr("[project/groups] broken: "));
}

// A file name with a space in it is nothing that the key rules would make: they turn "Move House"
// into Move_House. Such a store is still listed, and every route tried here must find it under the
// name that the listing gives.
TEST_F(Collective, AStoreFiledUnderItsVeryNameOpensFromTheListing) {
  test::sandbox().configure("OPERATOR_MODE", true);  // an end's domain is the model's to name
  {
    const ProjectDriver pd(paths::expand_home(PROJECTS.string()) / "Move House.db");  // as the terminal once filed it
    upsert_participant(pd.conn(), upsert_project(pd.conn(), "Move House"), "ann", "");
  }
  const Json listed = service.get("/project/groups").json()["projects"];
  ASSERT_THAT(texts(listed, "file_key"), ElementsAre("Move House"));
  const std::string route = "/project/Move%20House";
  EXPECT_EQ(service.get(route).json()["participants"].size(), 1);
  EXPECT_EQ(service.get(route + "/setup").json()["project"], "Move House");
  const Json options = Json::parse(R"([{"name": "Move"}, {"name": "Stay"}])");
  EXPECT_EQ(service.post(route + "/options", {{"options", options}}).status, 200);
  // The body says project_name x, yet the end goes to Move House: the address decides and the
  // member in the body doesn't. No reply is scripted either, so the end falls to
  // BOUGH_UNDERSTANDING, the Bough expected below.
  const std::string end = service
                              .post(route + "/end/propose", {{"project_name", "x"},
                                                             {"leaf_name", "Clinic"},
                                                             {"branch_name", "Health"},
                                                             {"proposed_by", "ann"},
                                                             {"session_id", service.open()}})
                              .json()["end_id"];
  service.post(route + "/end/ratify", {{"project_name", "x"}, {"end_id", end}});
  EXPECT_EQ(service.post(route + "/coverage-gaps", {{"options", options}}).json()["targeted_boughs"],
            Json::array({"BOUGH_UNDERSTANDING"}));
  // %5C is a backslash. With it, the name is no longer a plain file name, so it goes through the
  // key rules and becomes Move_House, which doesn't exist, instead of opening "Move House".
  EXPECT_EQ(service.get("/project/..%5CMove%20House/setup").detail(), "Project not found: Move_House")
      << "only a plain file name is taken as it stands";
}

TEST_F(Collective, OptionsNeedTwoNamesAndKeepTheirFirstDescription) {
  service.post("/project/create", {{"name", "Plan"}, {"participants", {"ann"}}});
  // Three entries but one usable name: the second is blank and the third has none. Options are
  // counted after cleaning, so this is too few.
  const Json two_short = Json::parse(R"([{"name": "A"}, {"name": "  "}, {"description": "no name"}])");
  EXPECT_EQ(service.post("/project/Plan/options", {{"options", two_short}}).detail(), "At least two options required.");
  // The same short list on a missing project gives 404: the project is looked up before its
  // options are judged.
  EXPECT_EQ(service.post("/project/Nope/options", {{"options", two_short}}).status, 404);
  // Covers three cases at once: a padded name, a repeat without a description, and an empty desc
  // that gives way to description.
  const Json options = Json::parse(
      R"([{"name": " A ", "desc": "first"}, {"name": "A"}, {"name": "B", "desc": "", "description": "b"}])");
  // The reply repeats the cleaned names as sent, with A twice. The store, read next, holds A once
  // and keeps its first description.
  EXPECT_EQ(service.post("/project/Plan/options", {{"options", options}}).json()["options_registered"],
            Json::parse(R"(["A", "A", "B"])"));
  const Json kept = Json::parse(R"([{"name": "A", "description": "first"}, {"name": "B", "description": "b"}])");
  EXPECT_EQ(service.get("/project/Plan").json()["options"], kept);

  // Another description under a name that the project holds would be dropped: it is refused, with nothing written,
  // also when two people send theirs at once.
  const Json other = Json::parse(R"([{"name": "A", "desc": "first"}, {"name": "B", "desc": "mine"}, {"name": "C"}])");
  // A agrees with what is stored, B contradicts it and C is new. C must not be there afterwards,
  // which shows that the whole list is checked before any of it is written.
  const test::WebReply refused = service.post("/project/Plan/options", {{"options", other}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.detail(),
            "The project already has an option named “B”, described as “b”: give yours another name.");
  EXPECT_EQ(service.get("/project/Plan").json()["options"], kept);
  // Each thread writes its own element and the vector isn't resized, so no lock is needed.
  std::vector<int> statuses(2);
  {
    const auto add = [&](int at, const char* desc) {
      // A comes without a description here, which doesn't contradict the stored "first". The two
      // requests can therefore clash only over "Grow beans".
      const Json mine = Json::array({Json{{"name", "A"}}, Json{{"name", "Grow beans"}, {"desc", desc}}});
      statuses[at] = service.post("/project/Plan/options", {{"options", mine}}).status;
    };
    // A jthread joins when it is destroyed, so the end of this scope waits for both replies before
    // the statuses are read.
    const std::jthread mara(add, 0, "M-bean");
    const std::jthread gus(add, 1, "G-bean");
  }
  EXPECT_THAT(statuses, testing::UnorderedElementsAre(200, 409)) << "the second to come is told";
}

TEST_F(Collective, SummariesCarryAHashOfTheirCanonicalText) {
  plan();
  // Takes the payload by value because it erases the hash from it: the hash can't cover itself.
  // The SPACED layout is part of the contract, since other spacing gives other bytes and another
  // hash. The first 16 hex digits are kept, which is 64 bits.
  const auto hash_of = [](Json payload) {
    payload.erase("content_hash");
    return crypto::sha256_hex(json::canonical(payload, json::Layout::SPACED)).substr(0, 16);
  };
  const Json setup = service.get("/project/Plan/setup").json();
  EXPECT_EQ(setup["content_hash"], hash_of(setup));
  // Spaces around the name in the address are trimmed, and the reply is the same to the last
  // member, hash included.
  EXPECT_EQ(service.get("/project/%20Plan%20/setup").json(), setup);
  const Json results = service.get("/project/Plan/results").json();
  EXPECT_EQ(results["content_hash"], hash_of(results));
  EXPECT_FALSE(results.contains("description"));

  const test::WebReply submitted = service.post(
      "/project/Plan/participant/submit",
      {{"artifact", artifact("ann", Json::object(), Json::array({rated("Move", "BOUGH_CARE", "STRAIN")}))}});
  ASSERT_EQ(submitted.status, 200) << submitted.detail();
  EXPECT_EQ(service.get("/project/Plan/setup").json()["content_hash"], setup["content_hash"])
      << "an assessment is no part of the setup";
  const Json later = service.get("/project/Plan/results").json();
  // The submission changes the results but not the setup, so the two hashes part here: the first
  // must move and the second, checked above, must not.
  EXPECT_NE(later["content_hash"], results["content_hash"]);
  EXPECT_EQ(later["content_hash"], hash_of(later));
  EXPECT_EQ(service.get("/project/Plan/results").json(), later) << "the same on every read";
}

TEST_F(Collective, EndsAreFiledRatifiedContestedAndAbstainedFrom) {
  plan();
  // The lambda below reads this by reference at each call, so filling it in later turns the same
  // propose() from an unpaid request into a paid one.
  std::string payer;  // none at first
  const auto propose = [&](std::string_view leaf) {
    return service.post("/project/Plan/end/propose", {{"project_name", "Plan"},
                                                      {"leaf_name", fmt::format(" {} ", leaf)},
                                                      {"branch_name", "Health"},
                                                      {"proposed_by", " ann "},
                                                      {"session_id", payer}});
  };
  // No session pays: the proposal is the person's own and is kept, unclassified and marked for review, with no call.
  const test::WebReply unpaid = propose("Garden");
  ASSERT_EQ(unpaid.status, 200) << unpaid.body;
  EXPECT_EQ(unpaid.json()["bough_id"], "BOUGH_UNDERSTANDING");
  EXPECT_EQ(unpaid.json()["coherence_note"], "(automatic classification unavailable — review before ratifying)");
  EXPECT_TRUE(provider.requests().empty());
  const Json kept = service.get("/project/Plan/ends").json()["ends"];
  ASSERT_THAT(kept, testing::SizeIs(1));
  EXPECT_EQ(kept[0]["coherence_note"], "(automatic classification unavailable — review before ratifying)");
  EXPECT_EQ(kept[0]["status"], "proposed");
  // Takes Garden out of the proposed ends. Left as it was, it would stand in the setup's
  // proposed_ends, which this test expects to be empty at its end.
  service.post("/project/Plan/end/contest", {{"project_name", "x"}, {"end_id", kept[0]["id"]}, {"contested_by", "bo"}});
  test::sandbox().configure("OPERATOR_MODE", true);
  payer = service.open();
  // A failed call must cost the person nothing: the request still succeeds, and the end is filed
  // with the same Bough and note as the unpaid one.
  provider.when("DOMAIN CLASSIFICATION", test::Reply::failure());
  const test::WebReply filed = propose("Clinic");  // the model's call fails
  ASSERT_EQ(filed.status, 200) << filed.body;
  const Json refused = filed.json();
  EXPECT_EQ(refused["bough_id"], "BOUGH_UNDERSTANDING");
  EXPECT_EQ(refused["coherence_note"], "(automatic classification unavailable — review before ratifying)");
  EXPECT_EQ(refused["setup_url"], "/project/Plan/setup");
  const std::string clinic = refused["end_id"];

  const auto ratify = [&](const std::string& end) {
    return service.post("/project/Plan/end/ratify", {{"project_name", "x"}, {"end_id", end}});
  };
  EXPECT_EQ(ratify(clinic).json()["status"], "ratified");
  // Ratifying works once, from the proposed state. The second try finds the end ratified already
  // and is refused.
  EXPECT_EQ(ratify(clinic).detail(), "End not found or not in 'proposed' state.");

  // bo abstains, contests and abstains again, as " bo ", "Bo" and "B.O". The three spellings must
  // be found to be one person for the checks below to hold.
  const std::string shop = propose("Shop").json()["end_id"];
  service.post("/project/Plan/end/abstain", {{"project_name", "x"}, {"end_id", shop}, {"participant_name", " bo "}});
  service.post("/project/Plan/end/contest", {{"project_name", "x"}, {"end_id", shop}, {"contested_by", "Bo"}});
  // bo, however the name is typed: one person's reviews are one.
  service.post("/project/Plan/end/abstain", {{"project_name", "x"}, {"end_id", shop}, {"participant_name", "B.O"}});
  // The later abstention does not withdraw the contestation, so ratifying stays blocked although
  // the one review on record says abstained.
  const test::WebReply blocked = ratify(shop);
  EXPECT_EQ(blocked.status, 409);
  EXPECT_EQ(blocked.detail(), "Cannot ratify: an unresolved contestation exists for this end.");

  const Json ends = service.get("/project/Plan/ends").json()["ends"];
  EXPECT_THAT(texts(ends, "leaf_name"), ElementsAre("Garden", "Clinic", "Shop"));
  // A later response replaces the person's earlier one, and the name stays in its first spelling,
  // trimmed.
  EXPECT_EQ(ends[2]["reviews"], Json::parse(R"([{"participant_name": "bo", "response": "abstained"}])"));
  EXPECT_EQ(ends[1]["proposed_by"], "ann");
  EXPECT_THAT(texts(service.get("/project/Plan/ends?status=ratified").json()["ends"], "id"), ElementsAre(clinic));
  const Json setup = service.get("/project/Plan/setup").json();
  EXPECT_EQ(setup["ratified_ends"].size(), 1);
  EXPECT_THAT(setup["proposed_ends"], IsEmpty()) << "a contested end is in neither list";
  // The two routes take the person's name under different members of the body, so the member is
  // paired with its route here.
  for (const auto& [route, member] : {std::pair{"contest", "contested_by"}, {"abstain", "participant_name"}}) {
    const test::WebReply ghost = service.post(fmt::format("/project/Plan/end/{}", route),
                                              {{"project_name", "x"}, {"end_id", "ghost"}, {member, "cy"}});
    EXPECT_EQ(ghost.status, 404) << route;
    EXPECT_EQ(ghost.detail(), "End not found.") << route;
  }
}

TEST_F(Collective, APaidProposalIsFiledWhereTheModelSaysWhenThatIsABough) {
  plan();
  test::sandbox().configure("OPERATOR_MODE", true);
  const std::string session = service.open();
  service.post("/project/Plan/end/ratify", {{"project_name", "x"}, {"end_id", "none"}});
  // Answers are used up in this order, one for each proposal. The first wraps its JSON in chatter
  // and pads the note, which must be cut away. The second is well formed but names a ROOT, which
  // is no Bough.
  provider.queue(R"(Sure: {"bough_id": "BOUGH_CARE", "coherence_note": "  Stands alone. "} done)",
                 R"({"bough_id": "ROOT_JUSTICE", "coherence_note": "Kept."})");
  const Json body = {{"project_name", "Plan"},  {"leaf_name", "Clinic"}, {"leaf_desc", ""},
                     {"branch_name", "Health"}, {"proposed_by", "ann"},  {"session_id", session}};
  const Json first = service.post("/project/Plan/end/propose", body).json();
  EXPECT_EQ(first["bough_id"], "BOUGH_CARE");
  EXPECT_EQ(first["coherence_note"], "Stands alone.");
  // An empty description is spelled out as "(none provided)", so the prompt has no bare label for
  // the model to puzzle over.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Requirement (Leaf): “Clinic”\nDescription: (none provided)\n"));
  // Has to come before the second proposal, whose prompt lists the ends ratified so far. That list
  // shows the branch, Health, with the Bough the end was filed under.
  service.post("/project/Plan/end/ratify", {{"project_name", "x"}, {"end_id", first["end_id"]}});
  const Json second = service.post("/project/Plan/end/propose", body).json();
  EXPECT_EQ(second["bough_id"], "BOUGH_UNDERSTANDING");
  EXPECT_EQ(second["coherence_note"], "(automatic classification unavailable — review before ratifying)")
      << "a note beside no Bough of the eight is no classification";
  EXPECT_THAT(provider.last_prompt(), HasSubstr("ALREADY-RATIFIED ENDS FOR THIS PROJECT:\n  - Health (BOUGH_CARE)\n"));
}

// Options are matched without regard to case or outer spaces, and the reply gives the registered
// spelling. A near miss such as "Moves" is not matched, and the refusal quotes it as typed.
TEST_F(Collective, DecisionsNameTheOptionAsRegistered) {
  plan();
  const Json ratified =
      service.post("/project/%20Plan%20/decision/ratify", {{"option_name", " move "}, {"rationale", " agreed "}})
          .json();
  EXPECT_EQ(ratified["option"], "Move");
  EXPECT_EQ(ratified["rationale"], "agreed");
  EXPECT_EQ(ratified["results_url"], "/project/Plan/results");
  const Json contested =
      service.post("/project/Plan/decision/contest", {{"option_name", "STAY"}, {"contested_by", " "}}).json();
  // A blank name doesn't stop a contestation: it is recorded as coming from "unknown".
  EXPECT_EQ(contested["contested_by"], "unknown");
  EXPECT_EQ(service.post("/project/Plan/decision/ratify", {{"option_name", "Moves"}}).detail(),
            "'Moves' not found in this project's option set.");
  const Json state = service.get("/project/Plan").json();
  EXPECT_EQ(state["ratified"].size(), 1);
  EXPECT_THAT(texts(state["contestations"], "option_name"), ElementsAre("Stay"));
}

TEST_F(Collective, AnInviteGoesOutAndAnArtifactComesBackAsRows) {
  service.post("/project/create", {{"name", "Plan"}, {"participants", {"ann"}}});
  // An invite carries the options along, so one made before there are two would give the guest
  // nothing to compare.
  EXPECT_EQ(service.get("/project/Plan/invite").detail(),
            "At least two options must be registered first: add another option, then make the invite.");
  // The project exists by now, so this adds bo beside ann and registers the options, and ann is
  // not doubled.
  plan();
  const Json invite = decode_collective_invite(service.get("/project/Plan/invite").json()["invite"].get<std::string>());
  EXPECT_EQ(invite["project_name"], "Plan");
  EXPECT_THAT(texts(invite["options"], "name"), ElementsAre("Move", "Stay"));

  // The summary gives, for each end, its weight on each Bough: the shop serves BOUGH_MASTERY at
  // 0.5. The letter outside ASCII checks that names come through the encoding whole.
  const Json furthers = Json::parse(R"({"Zoë's shop": {"BOUGH_MASTERY": 0.5}})");
  const Json reply = service
                         .post("/project/Plan/participant/submit",
                               {{"artifact", artifact("Zoë", furthers,
                                                      Json::array({rated("Move", "BOUGH_MASTERY", "DESTROY", 0.75),
                                                                   rated(" ", "BOUGH_CARE", "STRAIN")}))}})
                         .json();
  EXPECT_EQ(reply, Json::parse(R"({"project": "Plan", "participant": "Zoë", "options_recorded": 2})"));
  const Json state = service.get("/project/Plan").json();
  // Zoë was not in the project: her artifact made her a participant. Her db_path is empty because
  // her graph lives in her own installation.
  EXPECT_THAT(texts(state["participants"], "name"), ElementsAre("ann", "bo", "Zoë"));
  EXPECT_EQ(state["participants"][2]["db_path"], "");
  EXPECT_EQ(state["assessments_done"],
            Json::parse(R"([{"person": "Zoë", "option": "Move", "verdict": "APPROVED", "ie": 0.75}])"));

  // A record without ratings rated nothing, whatever verdict it names: the results and the rights test agree on that.
  const Json bare = {{"name", "Stay"}, {"ie", 0.0}, {"verdict", "APPROVED"}};
  service.post("/project/Plan/participant/submit", {{"artifact", artifact("Zoë", furthers, Json::array({bare}))}});
  EXPECT_EQ(service.get("/project/Plan").json()["assessments_done"][1]["verdict"], "UNKNOWN");
  EXPECT_THAT(service.post("/project/Plan/rights-verdict", {{"option_name", "Stay"}}).detail(),
              HasSubstr("the latest assessment of it by Zoë could not be rated"));
}

TEST_F(Collective, ADamagedOrIllFormedArtifactIsRefusedAndWritesNothing) {
  plan();
  std::string code = artifact("cy", Json::object(), Json::array({rated("Move", "BOUGH_CARE", "STRAIN")}));
  // Swaps one character for another that surely differs, whatever stood there, so the code is
  // damaged on each run. Always writing an A would change nothing where an A stood already.
  code[20] = code[20] == 'A' ? 'B' : 'A';
  EXPECT_THAT(service.post("/project/Plan/participant/submit", {{"artifact", code}}).detail(),
              StartsWith("Invalid artifact: "));
  // Each case breaks one rule: weights that are no object, a weight in words, a numeric id, an ie
  // in words, an option that is a bare string, and at the end NaN and infinity. JSON text can't
  // write those two, so they are built as values.
  const struct {
    Json furthers;
    Json options;
  } ILL_FORMED[] = {
      {Json::parse(R"({"shop": 0.5})"), Json::array()},
      {Json::parse(R"({"shop": {"BOUGH_CARE": "much"}})"), Json::array()},
      {Json::object(), Json::parse(R"([{"name": "Move", "impact_list": [{"id": 1, "severity": "STRAIN"}]}])")},
      {Json::object(), Json::parse(R"([{"name": "Move", "ie": "high"}])")},
      {Json::object(), Json::parse(R"(["Move"])")},
      {{{"shop", {{"BOUGH_CARE", std::nan("")}}}}, Json::array()},
      {Json::object(), Json::array({{{"name", "Move"}, {"ie", HUGE_VAL}}})},
  };
  for (const auto& [furthers, options] : ILL_FORMED) {
    const test::WebReply reply =
        service.post("/project/Plan/participant/submit", {{"artifact", artifact("cy", furthers, options)}});
    EXPECT_EQ(reply.status, 400) << furthers << options;
    EXPECT_THAT(reply.detail(), StartsWith("Invalid artifact: "));
  }
  // The damaged code is sent again on purpose: the reply names the missing project, so the project
  // is looked up before the artifact is judged.
  EXPECT_EQ(service.post("/project/Nope/participant/submit", {{"artifact", code}}).detail(), "Project not found: Nope");
  EXPECT_THAT(service.get("/project/Plan").json()["assessments_done"], IsEmpty());
  // cy is no participant yet and would be the third. A refusal that came after the person was
  // recorded would show here.
  EXPECT_EQ(service.get("/project/Plan").json()["participants"].size(), 2);
}

TEST_F(Collective, TheRightsVerdictReadsSummariesAndGraphsAndIsWrittenOnTheContestations) {
  plan();
  // What the model left out of cy's assessment: stored, and read as cy's latest reading of the option.
  const Json unrated_stay = {{"name", "Stay"}, {"ie", 0.0}, {"verdict", "UNKNOWN"}, {"impact_list", Json::array()}};
  // Puts a real graph on disk for ann, with an end that Move's DEGRADE on BOUGH_CARE would touch.
  // She is not among the affected agents below, which shows that her stored summary was used and
  // not this graph.
  test::Graph ann("ann");
  ann.leaf("garden", "Garden", "BOUGH_CARE", 0.8);
  service.post("/project/Plan/participant/submit",
               {{"artifact", artifact("cy", Json::parse(R"({"shop": {"BOUGH_MASTERY": 1.0}})"),
                                      Json::array({rated("Move", "BOUGH_MASTERY", "DESTROY"), unrated_stay}))}});
  service.post("/project/Plan/participant/submit",
               {{"artifact", artifact("ann", Json::object(), Json::array({rated("Move", "BOUGH_CARE", "DEGRADE")}))}});
  // ann's artifact stored an empty summary, which counts as her data; her graph is not read then.
  service.post("/project/Plan/decision/contest", {{"option_name", "Move"}, {"contested_by", "cy"}});
  // Two people contest Move, and the one verdict must be written on both contestations.
  service.post("/project/Plan/decision/contest", {{"option_name", "Move"}, {"contested_by", "bo"}});

  EXPECT_EQ(service.post("/project/Plan/rights-verdict", {{"option_name", "  "}}).detail(), "option_name is required.");
  // The option's name is checked before the project is looked up: a missing project with a blank
  // name still gets the complaint about the name.
  EXPECT_EQ(service.post("/project/Nope/rights-verdict", {{"option_name", ""}}).detail(), "option_name is required.");
  const Json verdict = service.post("/project/Plan/rights-verdict", {{"option_name", " Move "}}).json();
  EXPECT_EQ(verdict["verdict"], "STRUCTURAL_EXCLUSION");
  EXPECT_EQ(verdict["affected_agents"], Json::array({"cy"}));
  // cy's shop rests on BOUGH_MASTERY with a weight of 1.0, and cy rated Move as destroying that
  // Bough, which gives the full loss of -1.0.
  EXPECT_EQ(verdict["conflicts"], Json::parse(R"([{"node": "shop", "contributor": "cy", "score": -1.0}])"));
  EXPECT_EQ(verdict["rights_score"], -1.0);
  EXPECT_EQ(verdict["narrative"], "") << "nobody paid for it";
  // Checks the order of the members as well as their names. The order is not alphabetical, so it
  // holds only while Json keeps members as they were inserted.
  EXPECT_THAT(lists::map(verdict.items(), [](const auto& item) { return item.key(); }),
              ElementsAre("verdict", "iis_found", "iis_sets", "affected_agents", "ks_delta", "ks_fractions",
                          "conflicts", "rights_score", "narrative", "ratings_left_out"));
  EXPECT_THAT(texts(service.get("/project/Plan").json()["contestations"], "rights_verdict"),
              ElementsAre("STRUCTURAL_EXCLUSION", "STRUCTURAL_EXCLUSION"));
  EXPECT_THAT(test::printed(), HasSubstr("[COLLECTIVE RIGHTS]: Cannot open graph for bo: no graph at "));
  // bo has neither a summary nor a graph. He is passed over with a line on the console, and
  // looking for his graph must not create the file.
  EXPECT_FALSE(fs::exists(paths::data_folder() / "bo.db")) << "a verdict creates no graph";

  service.post("/project/Plan/decision/contest", {{"option_name", "Stay"}, {"contested_by", "cy"}});
  // The rights verdict trims the name but respects its case, unlike the decisions: " Move " was
  // found above, while "move" has no assessment.
  const test::WebReply none = service.post("/project/Plan/rights-verdict", {{"option_name", "move"}});
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.detail(),
            "There is no verdict to give on move: no participant who assessed it under this name has ends recorded.");
  EXPECT_THAT(texts(service.get("/project/Plan").json()["contestations"], "rights_verdict"),
              ElementsAre("STRUCTURAL_EXCLUSION", "STRUCTURAL_EXCLUSION", ""))
      << "no verdict is written where there was none";
  const test::WebReply unrated = service.post("/project/Plan/rights-verdict", {{"option_name", "Stay"}});
  EXPECT_EQ(unrated.status, 409) << "cy's unrated Stay is no finding, never one of no impact";
  EXPECT_EQ(
      unrated.detail(),
      "There is no verdict to give on Stay: the latest assessment of it by cy could not be rated. Assess it again.");
  EXPECT_THAT(texts(service.get("/project/Plan").json()["contestations"], "rights_verdict"),
              ElementsAre("STRUCTURAL_EXCLUSION", "STRUCTURAL_EXCLUSION", ""));
}

TEST_F(Collective, TheVerdictWeighsWhatTheResultsShow) {
  plan();
  const auto submit = [&](std::string_view name, const Json& furthers, const Json& options) {
    ASSERT_EQ(
        service.post("/project/Plan/participant/submit", {{"artifact", artifact(name, furthers, options)}}).status,
        200);
  };
  const Json cy_furthers = Json::parse(R"({"shop": {"BOUGH_MASTERY": 1.0}})");
  submit("cy", cy_furthers, Json::array({rated("Move", "BOUGH_MASTERY", "DESTROY")}));
  const Json bo_furthers = Json::parse(R"({"clinic": {"BOUGH_CARE": 1.0}})");
  submit("bo", bo_furthers, Json::array({rated("Stay", "BOUGH_CARE", "STRAIN")}));
  service.post("/project/Plan/decision/contest", {{"option_name", "Move"}, {"contested_by", "bo"}});
  // bo has ends but no rating of Move: weighed as untouched, his absence would decide the verdict.
  const test::WebReply absent = service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}});
  EXPECT_EQ(absent.status, 409);
  EXPECT_EQ(absent.detail(), "There is no verdict to give on Move: bo has not been assessed on it. Assess it again.");
  EXPECT_THAT(texts(service.get("/project/Plan").json()["contestations"], "rights_verdict"), ElementsAre(""));

  // Adds a second impact with the unknown severity RUIN. The option can still be weighed by the
  // STRENGTHEN, and the reply counts the one rating that it set aside.
  Json bo_move = rated("Move", "BOUGH_CARE", "STRENGTHEN");
  bo_move["impact_list"].push_back({{"id", "BOUGH_CARE"}, {"severity", "RUIN"}});
  submit("bo", bo_furthers, Json::array({rated("Stay", "BOUGH_CARE", "STRAIN"), bo_move}));
  const Json before = service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}}).json();
  EXPECT_EQ(before["verdict"], "STRUCTURAL_EXCLUSION");
  // bo's only Bough is strengthened, so he keeps everything, 1.0. The single Bough behind cy's
  // shop is destroyed, so nothing is left, 0.0.
  EXPECT_EQ(before["ks_fractions"], Json::parse(R"({"bo": 1.0, "cy": 0.0})"));
  EXPECT_EQ(before["ratings_left_out"], Json::parse(R"({"bo": 1})")) << "RUIN is neither weighed nor hidden";

  // cy's later artifact left Move unrated: that newer row is the one shown, and it clears no DESTROY.
  const Json unrated = {{"name", "Move"}, {"ie", 0.0}, {"verdict", "UNKNOWN"}, {"impact_list", Json::array()}};
  submit("cy", cy_furthers, Json::array({unrated}));
  // The newest row comes last in assessments_done, so back() is cy's unrated Move and not the
  // DESTROY before it.
  EXPECT_EQ(texts(service.get("/project/Plan").json()["assessments_done"], "verdict").back(), "UNKNOWN");
  const test::WebReply after = service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}});
  EXPECT_EQ(after.status, 409);
  EXPECT_EQ(
      after.detail(),
      "There is no verdict to give on Move: the latest assessment of it by cy could not be rated. Assess it again.");
  EXPECT_THAT(texts(service.get("/project/Plan").json()["contestations"], "rights_verdict"),
              ElementsAre("STRUCTURAL_EXCLUSION"))
      << "the verdict reached on a rating stands";

  submit("cy", cy_furthers, Json::array({rated("Move", "BOUGH_MASTERY", "STRAIN")}));
  EXPECT_EQ(service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}}).status, 200)
      << "assessed again, it is weighed";
}

TEST_F(Collective, AVerdictWeighedBeforeNewRatingsCameNeverReplacesOneWeighedOnThem) {
  plan();  // bo has neither a summary nor a graph here: each verdict looks for his graph.
  const Json cy_furthers = Json::parse(R"({"shop": {"BOUGH_MASTERY": 1.0}})");
  const auto submit = [&](std::string_view severity) {
    service.post("/project/Plan/participant/submit",
                 {{"artifact", artifact("cy", cy_furthers, Json::array({rated("Move", "BOUGH_MASTERY", severity)}))}});
  };
  submit("DESTROY");
  service.post("/project/Plan/decision/contest", {{"option_name", "Move"}, {"contested_by", "cy"}});

  // Holds up the first thread that reads a member's graph for a rights verdict until some verdict has been stored
  // and the model asked for its narrative: a verdict weighed before another one was written.
  test::HeldConsole console("Cannot open graph for", "No narrative");
  // Declared after the console and so destroyed before it: the replacement is over by the time the
  // console that it refers to goes away.
  const Seam<console::Console>::Replacement replaced{console::seam(), console};
  std::thread first([&] { service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}}); });
  // Makes sure that the first verdict is under way before the new rating is sent. Without the wait
  // it might start after STRAIN had come in, and the test would pass without any race.
  console.wait_until_held();
  submit("STRAIN");  // cy's new rating, and a member's verdict on it, while the first is still being weighed
  // This verdict overtakes the held one. Once it is stored, its line about the missing narrative
  // lets the first thread go on.
  const Json latest = service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}}).json();
  first.join();
  // If both verdicts were the same, the last check couldn't tell which of them was kept, so the
  // test stops here in that case.
  ASSERT_NE(latest["verdict"], "STRUCTURAL_EXCLUSION");
  EXPECT_THAT(texts(service.get("/project/Plan").json()["contestations"], "rights_verdict"),
              ElementsAre(latest["verdict"].get<std::string>()));
}

TEST_F(Collective, APaidVerdictIsNarratedFromTheRatingsAndShares) {
  plan();
  test::sandbox().configure("OPERATOR_MODE", true);
  const std::string session = service.open();
  // The severities are in lower case here and in capitals elsewhere: both are understood, and the
  // prompt repeats them as the participant wrote them.
  service.post("/project/Plan/participant/submit",
               {{"artifact", artifact("ann", Json::parse(R"({"clinic": {"BOUGH_CARE": 0.8}})"),
                                      Json::array({rated("Move", "BOUGH_CARE", "degrade")}))}});
  service.post("/project/Plan/participant/submit",
               {{"artifact", artifact("bo", Json::parse(R"({"shop": {"BOUGH_CARE": 0.5, "BOUGH_MASTERY": 0.5}})"),
                                      Json::array({rated("Move", "BOUGH_MASTERY", "strengthen")}))}});
  provider.queue("  The burden falls mostly on ann.  ");
  const Json verdict =
      service.post("/project/Plan/rights-verdict", {{"option_name", "Move"}, {"session_id", session}}).json();
  EXPECT_EQ(verdict["verdict"], "DISPROPORTIONATE");
  EXPECT_EQ(verdict["narrative"], "The burden falls mostly on ann.");
  // The prompt is checked for the figures that the narrative rests on: ann keeps 40% and bo 100%,
  // and the imbalance of 0.600 is the distance between the two.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("DOMAIN IMPACT BY PARTICIPANT: ann — CARE: degrade\n"));
  EXPECT_THAT(provider.last_prompt(),
              HasSubstr("BURDEN DISTRIBUTION: ann: retains 40% of usual freedom; bo: retains 100% of usual freedom\n"
                        "OVERALL IMBALANCE SCORE: 0.600"));
}

TEST_F(Collective, CoverageGapsAreTheRatifiedBoughsThatNothingStrengthens) {
  plan();
  test::sandbox().configure("OPERATOR_MODE", true);
  const std::string session = service.open();
  // Three ends are ratified under two Boughs. BOUGH_CARE comes twice so that the report must list
  // a Bough once, however many ends it has.
  for (const char* bough : {"BOUGH_VITALITY", "BOUGH_CARE", "BOUGH_CARE"}) {
    provider.queue(Json{{"bough_id", bough}, {"coherence_note", ""}});
    const Json end = service
                         .post("/project/Plan/end/propose", {{"project_name", "Plan"},
                                                             {"leaf_name", "L"},
                                                             {"branch_name", "B"},
                                                             {"proposed_by", "ann"},
                                                             {"session_id", session}})
                         .json();
    service.post("/project/Plan/end/ratify", {{"project_name", "x"}, {"end_id", end["end_id"]}});
  }
  // The option rated is Other, which is not among those asked about below, and yet its strengthen
  // covers BOUGH_CARE: coverage looks at the project's ratings as a whole.
  service.post(
      "/project/Plan/participant/submit",
      {{"artifact", artifact("cy", Json::object(), Json::array({rated("Other", "BOUGH_CARE", "strengthen")}))}});
  const Json options = Json::parse(R"([{"name": "A"}, {"name": " "}, {"name": "B"}])");
  // The blank option is dropped, so options_assessed is 2. Of the two targeted Boughs one is
  // covered, which gives a fraction of 0.5 and leaves BOUGH_VITALITY as the gap.
  const Json report = service.post("/project/%20Plan%20/coverage-gaps", {{"options", options}}).json();
  EXPECT_EQ(report, Json::parse(R"({"gaps": [{"bough_id": "BOUGH_VITALITY", "bough_label": "Vitality",
      "options_assessed": 2}], "covered_boughs": ["BOUGH_CARE"], "targeted_boughs": ["BOUGH_VITALITY", "BOUGH_CARE"],
      "gap_count": 1, "coverage_fraction": 0.5, "graph_ready": true, "option_results": []})"));
  EXPECT_EQ(service.post("/project/Plan/comportment", {{"project_name", "x"}, {"option_name", "y"}}).json()["message"],
            "Project comportment assessment is pending rebuild against the project spec.");
}

TEST_F(Collective, MembersActingAtOnceOverHttpLoseNothing) {
  plan();
  test::sandbox().configure("OPERATOR_MODE", true);  // an end's domain is the model's to name
  const std::string payer = service.open();
  // Filed before any thread starts, so it is sure to be the first end, index 0 in the checks
  // below.
  const std::string end = service
                              .post("/project/Plan/end/propose", {{"project_name", "Plan"},
                                                                  {"leaf_name", "Clinic"},
                                                                  {"branch_name", "Health"},
                                                                  {"proposed_by", "ann"},
                                                                  {"session_id", payer}})
                              .json()["end_id"];
  std::vector<std::thread> members;
  for (int member = 0; member < 6; ++member) {
    // The member number is captured by value because the loop changes it while the threads run.
    // The rest may be captured by reference, since it lives until the join below.
    members.emplace_back([&, member] {
      const std::string name = fmt::format("m{}", member);
      service.post("/project/create", {{"name", "Plan"}, {"participants", {"same", name}}});
      service.post("/project/Plan/end/propose", {{"project_name", "Plan"},
                                                 {"leaf_name", name},
                                                 {"branch_name", "B"},
                                                 {"proposed_by", name},
                                                 {"session_id", payer}});
      // Members 0, 2 and 4 contest the end while 1, 3 and 5 try to ratify it, in whatever order
      // the threads happen to run.
      if (member % 2 == 0) {
        service.post("/project/Plan/end/contest", {{"project_name", "x"}, {"end_id", end}, {"contested_by", name}});
      } else {
        service.post("/project/Plan/end/ratify", {{"project_name", "x"}, {"end_id", end}});
      }
      service.post("/project/Plan/end/abstain", {{"project_name", "x"}, {"end_id", end}, {"participant_name", "same"}});
    });
  }
  for (std::thread& member : members) member.join();
  const Json state = service.get("/project/Plan").json();
  EXPECT_EQ(state["participants"].size(), 2 + 1 + 6) << "ann, bo, same once, and each member";
  EXPECT_EQ(state["project_ends"].size(), 1 + 6);
  // Holds for each order of events: a contestation blocks a later ratification, and one that comes
  // after a ratification must take hold all the same.
  EXPECT_EQ(state["project_ends"][0]["status"], "contested");
  const Json ends = service.get("/project/Plan/ends").json()["ends"];
  EXPECT_EQ(ends[0]["reviews"].size(), 1 + 3) << "one review from same, and one from each contester";
  const ProjectDriver pd(paths::expand_home("~/.qrv-kg/projects/Plan.db"));
  // Counts the nodes in the store itself: three contesters leave three contestations, none lost to
  // another thread's write.
  EXPECT_EQ(pd.conn().execute("MATCH (c:QrvEndContestation) RETURN count(*) AS n").count("n"), 3);
  EXPECT_EQ(pd.conn().execute("MATCH (p:QrvProject) RETURN count(*) AS n").count("n"), 1);
}

TEST_F(Collective, CreationsAtOnceKeepOneProjectToAFileAndOnePersonToAGraph) {
  // Names that take one key, and spellings of one person: each creation alone would be refused beside another's.
  const std::array people{"ann-lee", "Ann Lee", "ann_lee", "ANN LEE", "Ann-Lee", "annlee", "AnnLee", "ANNLEE"};
  for (int round = 0; round < 4; ++round) {
    // The three names all give the key Crew0_Plan in round 0. A new number in each round means a
    // new file, so the race for the first creation is run four times.
    const std::array projects{fmt::format("Crew{} Plan", round), fmt::format("Crew{}/Plan", round),
                              fmt::format("Crew{}_Plan", round)};
    std::vector<std::thread> creators;
    for (std::size_t at = 0; at < people.size(); ++at) {
      creators.emplace_back([&, at] {
        // Eight creators share three names by turns, 0, 1, 2, 0 and so on, so each name is tried
        // by at least two threads.
        service.post("/project/create", {{"name", projects[at % projects.size()]}, {"participants", {people[at]}}});
      });
    }
    for (std::thread& creator : creators) creator.join();
    const ProjectDriver pd(paths::expand_home(PROJECTS.string()) / fmt::format("Crew{}_Plan.db", round));
    EXPECT_EQ(pd.conn().execute("MATCH (p:QrvProject) RETURN count(p) AS n").count("n"), 1) << round;
    // Checking for a near name and writing the new one must be a single step. If two creators
    // could both check first, each would find the file empty and two spellings would be stored.
    EXPECT_EQ(pd.conn().execute("MATCH (p:QrvParticipant) RETURN count(p) AS n").count("n"), 1) << round;
  }
}

TEST_F(Collective, ArtifactsAndReviewsAtOnceKeepOnePersonOnce) {
  plan();
  // Sends no session_id at all. As with an empty one, the end is filed without the model, which is
  // enough for something to review.
  const std::string end =
      service
          .post("/project/Plan/end/propose",
                {{"project_name", "Plan"}, {"leaf_name", "Clinic"}, {"branch_name", "Health"}, {"proposed_by", "ann"}})
          .json()["end_id"];
  // Spellings of one person whom the project doesn't know yet, each sent at the same moment as the others.
  const std::array spellings{"Zed Ray", "zed-ray", "ZED RAY", "zed_ray", "Zed-Ray", "zed ray"};
  // The first round races to add a person whom the project doesn't know. The next two find that
  // person there and must add no one.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> senders;
    for (const char* spelling : spellings) {
      senders.emplace_back([&, spelling] {
        service.post(
            "/project/Plan/participant/submit",
            {{"artifact", artifact(spelling, Json::object(), Json::array({rated("Move", "BOUGH_CARE", "STRAIN")}))}});
        // Takes the first letter of the spelling, so the reviewer is "Cy Z" or "Cy z". That is a
        // second person, raced separately from the sender of the artifact.
        service.post("/project/Plan/end/abstain",
                     {{"project_name", "x"}, {"end_id", end}, {"participant_name", fmt::format("Cy {}", spelling[0])}});
      });
    }
    for (std::thread& sender : senders) sender.join();
  }
  const ProjectDriver pd(paths::expand_home(PROJECTS.string()) / "Plan.db");
  // The count also shows that reviewing makes nobody a participant: Cy Z abstained and is not
  // among the three.
  EXPECT_EQ(pd.conn().execute("MATCH (p:QrvParticipant) RETURN count(p) AS n").count("n"), 3) << "ann, bo and Zed Ray";
  // Six senders in three rounds abstain eighteen times, and each time it is the same person's
  // review of the same end.
  EXPECT_EQ(pd.conn().execute("MATCH (r:QrvEndReview) RETURN count(r) AS n").count("n"), 1) << "Cy Z, however typed";
}

}  // namespace
}  // namespace orrivane
