/*
 * Checks the JSON that the web service returns for its tree, node list, organisation and explore
 * pages. A fixture writes one small graph through the test harness and opens a session on it; the
 * tests then send GET requests with that session's id and compare the replies with records written
 * out by hand. Some tests first add edges or rename a column through the graph itself, and the
 * next reply has to show the change. Others put a new session in the fixture's field, which
 * changes what later calls of its helper may see.
 */
#include <map>
#include <tuple>

#include <gmock/gmock.h>

#include "engine/organisation/member_key.h"
#include "support/files.h"
#include "support/lists.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

/// Each record as its values, separated by blanks.
std::vector<std::string> lines_of(const Json& records) {
  // Values come out in the order in which the record stores its fields, so an expected line such
  // as "family Family BOUGH_CARE" pins the field order as well as the content.
  return lists::map(
      records, [](const Json& record) { return fmt::to_string(fmt::join(lists::map(record, json::plain_text), " ")); });
}

// Keeps the order of the records, so ElementsAre on the ids also checks how a view sorts them.
std::vector<std::string> ids_of(const Json& records) {
  return lists::map(records, [](const Json& record) { return json::text(record, "id"); });
}

// One branch and three leaves cover the cases that the views tell apart: visits hangs on a branch
// and a bough, runs has an empty name and a root beside its bough, and rooted reaches a root
// alone. Fields are initialised in the order of their declaration, so service has to stand before
// session, which calls it.
class Views : public testing::Test {
 protected:
  Views() {
    graph.branch("family", "Family", "BOUGH_CARE");
    // The branch exists by now, and this second write adds its owner to the same node: the tests
    // find a single branch, and it belongs to ann.
    graph.node("PersonalEnd", "family", {{"attributed_by", "ann"}});
    graph.leaf("visits", "Visits", "family", 0.9, {{"attributed_by", "Bob"}, {"contributor", "bobby"}});
    graph.edge("visits", "FURTHERS", "BOUGH_CARE");
    // The weight of 0.0 comes out as 0.5 in the listing, as it does for an edge written without a
    // weight, while the 0.3 of the next edge is kept.
    graph.leaf("runs", "", "ROOT_AGENCY", 0.0, {{"attributed_by", "ann"}, {"status", "RELEASED"}});
    graph.edge("runs", "FURTHERS", "BOUGH_VITALITY", {{"weight", 0.3}});
    graph.leaf("rooted", "also rooted", "ROOT_REASON", 0.8, {{"attributed_by", "cy"}, {"status", ""}});
  }

  // Asks with whichever session the fixture holds at that moment. Further parameters are appended
  // as they stand and must bring their own "&". Only the body comes back, so a test that needs the
  // status calls the service directly.
  Json view(std::string_view path, std::string_view more = "") const {
    return service.get(fmt::format("{}?session_id={}{}", path, session, more)).json();
  }

  test::WebService service;
  test::Graph graph{"test"};
  std::string session = service.open({{"orrivane_mode", "test"}});
};

// The leaf visits is wired to both family and BOUGH_CARE but appears once, under the branch. The
// leaf runs has no branch and goes under its bough, with its id in place of the empty name. The
// leaf rooted, wired to a root only, is absent.
TEST_F(Views, TheTreePlacesALeafUnderItsBranchesOrElseOneBough) {
  const Json tree = view("/tree/data");
  EXPECT_THAT(lines_of(tree["branches"]), ElementsAre("family Family BOUGH_CARE"));
  EXPECT_THAT(lines_of(tree["leaves"]), ElementsAre("visits Visits family branch", "runs runs BOUGH_VITALITY bough"));
  // The identity mapping yields the bare counts in the order in which the view writes the boughs.
  // The fifth is BOUGH_CARE: 2 for the branch family and the leaf visits, of which the leaf count
  // below holds 1.
  EXPECT_THAT(lists::map(tree["bough_counts"], std::identity()), ElementsAre(1, 0, 0, 0, 2, 0, 0, 0));
  EXPECT_THAT(lists::map(tree["bough_leaf_counts"], std::identity()), ElementsAre(1, 0, 0, 0, 1, 0, 0, 0));

  // The filter removes ann's branch but keeps Bob's leaf, and BOUGH_CARE then counts 0.
  const Json bobs = view("/tree/data", "&participant=Bob");
  EXPECT_EQ(bobs["branches"], Json::array());
  EXPECT_THAT(ids_of(bobs["leaves"]), ElementsAre("visits"));
  EXPECT_EQ(bobs["bough_counts"]["BOUGH_CARE"], 0);
}

/// A read that the store refuses fails the view, which would otherwise draw the graph without what it could not read.
TEST_F(Views, AViewWhoseReadFailsSaysSoRatherThanShowingLess) {
  // The organisation pages turn other sessions away, so this one sets the mode and points at the
  // store of the fixture's graph.
  session = service.open({{"orrivane_mode", "organization"}, {"active_db", "~/.qrv-kg/test.db"}});
  const std::vector<std::tuple<std::string_view, std::string_view, std::string_view>> broken{
      {"Project", "name", "/tree/data"},
      {"Project", "name", "/nodes/list"},
      {"PersonalEnd", "name", "/nodes/list"},
      {"PersonalEnd", "name", "/org/commitments"},
      {"Project", "attributed_by", "/org/participants"},
      {"PersonalEnd", "name", "/org/coverage"},
  };
  // Each round takes the reply and puts the column back before it checks anything, so the next
  // round starts with an intact table. The second request must give 200, which ties the 500 to the
  // missing column and shows that the failure does not linger.
  for (const auto& [table, column, path] : broken) {
    graph.break_column(table, column);
    const test::WebReply reply = service.get(fmt::format("{}?session_id={}", path, session));
    graph.conn().execute(fmt::format("ALTER TABLE {0} RENAME broken_{1} TO {1}", table, column));
    EXPECT_EQ(reply.status, 500) << path << " without " << table << "." << column << ": " << reply.body;
    EXPECT_EQ(service.get(fmt::format("{}?session_id={}", path, session)).status, 200) << path;
  }
}

TEST_F(Views, ATreeByNameStaysInTheDataFolderAndCreatesNothing) {
  // A plus sign in a query stands for a blank, so the name arrives as " test " and must be trimmed
  // to reach the session's graph.
  EXPECT_EQ(service.get("/tree/data/by-name?name=+test+").json(), view("/tree/data"));
  test::Graph(person_stem("Jo.-K")).branch("art", "Art", "BOUGH_AESTHETICS");
  EXPECT_THAT(ids_of(service.get("/tree/data/by-name?name=Jo.-K").json()["branches"]), ElementsAre("art"));
  // A graph that the name as typed only spells, with each other character made "_", is nobody's that it names: the
  // demonstration's, a group's of an earlier build, or one that no name of this key made.
  test::Graph("demo_robin").branch("demo", "Demo", "BOUGH_AESTHETICS");
  test::Graph("Crew_").branch("crew", "Crew", "BOUGH_AESTHETICS");
  test::keep_group_record("Crew_", {{"group_name", "Crew_"}});
  test::Graph("Al_-B").branch("other", "Other", "BOUGH_AESTHETICS");
  // Decoded, these are "demo robin", "Crew?" and "Al.-B". Turning each odd character into "_"
  // would give demo_robin, Crew_ and Al_-B, the graphs just made.
  for (const char* spelled : {"demo%20robin", "Crew%3F", "Al.-B"}) {
    EXPECT_THAT(service.get(std::string("/tree/data/by-name?name=") + spelled).json()["branches"], testing::IsEmpty())
        << spelled;
  }
  // A name of other scripts finds the graph that the first page made for it.
  test::Graph(paths::safe_name("Zoë-K")).branch("music", "Music", "BOUGH_AESTHETICS");
  EXPECT_THAT(ids_of(service.get("/tree/data/by-name?name=Zo%C3%AB-K").json()["branches"]), ElementsAre("music"));
  // Its file's name typed as a name is another person's, and reaches nothing of hers.
  files::replace(paths::data_folder() / (paths::safe_name("Zo\u00eb-K") + "_onboarded"), "Zo\u00eb-K");
  EXPECT_THAT(service.get("/tree/data/by-name?name=" + paths::safe_name("Zo\u00eb-K")).json()["branches"],
              testing::IsEmpty());

  // An unknown name, a path that climbs out of the folder, an empty name and one too long for
  // common file systems all get the same answer. Its counts are empty objects, not a zero for each
  // bough.
  for (const std::string& name : std::vector<std::string>{"nobody", "../.qrv-kg/test", "", std::string(300, 'a')}) {
    EXPECT_EQ(service.get("/tree/data/by-name?name=" + name).body,
              R"({"branches":[],"leaves":[],"bough_counts":{},"bough_leaf_counts":{}})");
  }
  // Kuzu normally creates a database when it opens a path that does not exist, so a lookup that
  // simply opened the name would leave this file behind.
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "nobody.db"));
}

// The pages take a person from different fields: for the leaf visits, participants shows Bob from
// attributed_by, while commitments shows bobby from contributor. Capitals sort before small
// letters, hence Bob before ann.
TEST_F(Views, AnOrganisationSeesWhoIsCommittedToWhat) {
  EXPECT_THAT(view("/org/participants")["participants"], ElementsAre("Bob", "ann", "cy"));
  EXPECT_THAT(lines_of(view("/org/commitments")["commitments"]),
              ElementsAre("ann Family Branch BOUGH_CARE Care", "bobby Visits Leaf BOUGH_CARE Care"));

  const Json coverage = view("/org/coverage");
  EXPECT_THAT(coverage["participants"], ElementsAre("Bob", "ann"));
  ASSERT_EQ(coverage["matrix"].size(), 8);
  // Compared as text, so the order of the keys counts too. A participant without a commitment
  // keeps a cell with a count of 0, as ann does in the first row.
  EXPECT_EQ(coverage["matrix"][4].dump(),
            R"({"bough_id":"BOUGH_CARE","label":"Care","cells":)"
            R"({"Bob":{"count":1,"names":["Visits"]},"ann":{"count":1,"names":["Family"]}}})");
  EXPECT_EQ(coverage["matrix"][0]["cells"]["ann"]["count"], 0);
  EXPECT_EQ(coverage["coverage_flags"], Json::object());

  session = service.open();
  for (const char* path : {"/org/participants", "/org/commitments", "/org/coverage"}) {
    EXPECT_EQ(view(path)["detail"], "Org track only.");
  }
}

TEST_F(Views, TheListingIsSortedAndShowsEachEdgeFromBothEnds) {
  graph.node("PersonalEnd", "nameless");
  // One relation leads to three kinds of target, and the listing splits it by kind: a branch goes
  // to branches_hindered, a project to project_hinders and a bough to hinders.
  graph.edge("visits", "HINDERS", "nameless");
  graph.edge("visits", "HINDERS", "runs", {{"weight", 0.2}});
  graph.edge("visits", "HINDERS", "BOUGH_MASTERY");

  const Json listing = view("/nodes/list");
  // Ignoring case, "also rooted" precedes "Visits", which byte order would reverse; the leaf with
  // the empty name comes last.
  ASSERT_THAT(ids_of(listing["projects"]), ElementsAre("rooted", "visits", "runs"));
  EXPECT_EQ(listing["projects"][1], Json::parse(R"({
      "id": "visits", "name": "Visits", "desc": "Visits", "status": "ACTIVE", "contributor": "bobby",
      "attributed_by": "Bob", "is_subtask": false, "fens": [{"id": "BOUGH_CARE", "weight": 0.5}],
      "hinders": [{"id": "BOUGH_MASTERY", "weight": 0.5}], "project_hinders": [{"id": "runs", "name": "", "weight": 0.2}],
      "branches_wired": [{"id": "family", "name": "Family", "weight": 0.9}],
      "branches_hindered": [{"id": "nameless", "name": null, "weight": 0.5}], "subtasks": []})"));
  EXPECT_THAT(lines_of(listing["projects"][2]["fens"]), UnorderedElementsAre("ROOT_AGENCY 0.5", "BOUGH_VITALITY 0.3"));
  EXPECT_THAT(lines_of(listing["branches"][0]["fens"]), ElementsAre("BOUGH_CARE 0.8"));
  EXPECT_THAT(lines_of(listing["branches"][0]["leaves"]), ElementsAre("visits Visits 0.9"));
  EXPECT_THAT(lines_of(listing["branches"][1]["hindered_by"]), ElementsAre("visits Visits 0.5"));
}

// Only visits is held by nothing, so it alone stands at the top. Below it come runs and then
// rooted, and the nesting stops there because the next step would be runs again.
TEST_F(Views, SubtasksNestUntilTheyComeFullCircle) {
  graph.edge("runs", "CONTAINS", "rooted");
  graph.edge("rooted", "CONTAINS", "runs");
  graph.edge("visits", "CONTAINS", "runs");

  const Json projects = view("/nodes/list")["projects"];
  ASSERT_THAT(ids_of(projects), ElementsAre("visits"));
  EXPECT_EQ(projects.at(Json::json_pointer("/0/subtasks/0/subtasks/0/id")), "rooted");
  EXPECT_EQ(projects.at(Json::json_pointer("/0/subtasks/0/subtasks/0/subtasks")), Json::array());
  EXPECT_THAT(lines_of(view("/explore/projects")["projects"]), ElementsAre("visits Visits Visits"));
}

TEST_F(Views, ASubtaskIsListedWholeUnderEachLeafThatHoldsIt) {
  // Has to be filled before the first CONTAINS edge is written, since the expected records are
  // built from these copies.
  std::map<std::string, Json> alone;  // Each Leaf as it is listed before it holds or is held.
  const Json before = view("/nodes/list");
  for (const Json& leaf : before["projects"]) alone[json::text(leaf, "id")] = leaf;
  const auto held = [&](const std::string& id, const Json& subtasks) {
    Json leaf = alone.at(id);
    leaf["is_subtask"] = true;
    leaf["subtasks"] = subtasks;
    return leaf;
  };
  graph.edge("visits", "CONTAINS", "runs");
  graph.edge("runs", "CONTAINS", "rooted");
  Json visits = alone.at("visits");
  visits["subtasks"] = Json::array({held("runs", Json::array({held("rooted", Json::array())}))});
  EXPECT_EQ(view("/nodes/list")["projects"], Json::array({visits}));

  // Held by two, it is listed under both.
  graph.edge("visits", "CONTAINS", "rooted");
  // The leaf rooted now appears twice below visits: inside runs, and directly with no subtasks of
  // its own.
  const Json projects = view("/nodes/list")["projects"];
  ASSERT_EQ(projects.size(), 1);
  EXPECT_THAT(projects[0]["subtasks"], UnorderedElementsAre(visits["subtasks"][0], held("rooted", Json::array())));
}

// The tag is matched with attributed_by, which is Bob for visits; its contributor is bobby. The
// one branch belongs to ann and drops out.
TEST_F(Views, AMemberIsListedOnlyTheirOwn) {
  session =
      service.open({{"orrivane_mode", "organization"}, {"contributor_tag", "Bob"}, {"active_db", "~/.qrv-kg/test.db"}});
  const Json listing = view("/nodes/list");
  EXPECT_THAT(ids_of(listing["projects"]), ElementsAre("visits"));
  EXPECT_EQ(listing["branches"], Json::array());
  EXPECT_EQ(listing["contributor_tag"], "Bob");
}

TEST_F(Views, TheStatementsDoNotGrowWithTheGraph) {
  const auto statements = [&] {
    const std::uint64_t before = graph.conn().statement_count();
    view("/nodes/list");
    view("/tree/data");
    return graph.conn().statement_count() - before;
  };
  // Measured before the graph grows. A view that ran one query per leaf would need at least three
  // more statements the second time.
  const std::uint64_t few = statements();
  for (const char* id : {"a", "b", "c"}) graph.leaf(id, id, "family");
  graph.edge("a", "CONTAINS", "b");
  EXPECT_EQ(statements(), few);
}

}  // namespace
}  // namespace orrivane
