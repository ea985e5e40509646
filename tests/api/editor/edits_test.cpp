/*
 * Sends edits to leaves, branches, wires and sub-tasks through the service's HTTP routes, or hands
 * offers straight to _commit_ci_graph_offer, and then reads the graph to see what was really
 * stored. Edges are compared as sorted lines of type, target and weight, so one comparison catches
 * missing, surplus and wrongly weighted edges alike. The fixture's tests start from a graph that
 * already holds the leaves runs and visits and the branch family. Where an id or a timestamp is
 * expected literally, the clock must be frozen before the request that writes it.
 */
#include <set>

#include "api/editor/offer_commit.h"
#include "support/http_client.h"
#include "tests/api/editor/fixture.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;

TEST_F(Editor, ANewLeafIsWiredAndCanBeReachedByItsId) {
  test::sandbox().clock.freeze_at(1'700'000'000'000);
  // The id is built from the trimmed, uppercased name and the time in milliseconds. ß becomes SS,
  // and the space, slash and space become three underscores, while %, ? and # stay as they are.
  const std::string id = send("POST", "/nodes/create", Json::parse(R"({
      "name": " Straße / 50%? #1 ", "description": "Sweeping our street every Saturday morning ", "contributor": " me ",
      "basal_connections": ["BOUGH_CARE", {"id": "BOUGH_MASTERY", "weight": "0.9"}],
      "branch_connections": ["family"], "hinders_connections": ["BOUGH_VITALITY"]})"))
                             .json()["id"];
  EXPECT_EQ(id, "MAN_STRASSE___50%?_#1_1700000000000");
  // A Bough given by its bare id gets weight 0.5 and a branch gets 0.7, while the weight sent as
  // the text "0.9" is read as a number. The Bough under hinders_connections gets no edge from a
  // create.
  EXPECT_THAT(edges_from(id),
              ElementsAre("FURTHERS BOUGH_CARE 0.5", "FURTHERS BOUGH_MASTERY 0.9", "FURTHERS family 0.7"));
  EXPECT_EQ(leaf(id, "name"), "Straße / 50%? #1");
  EXPECT_EQ(leaf(id, "attributed_by"), "me");
  EXPECT_EQ(leaf(id, "embedding"), "[]");

  // The id holds %, ? and #, which would cut short or garble the path if not encoded. The new name
  // looks like a JSON list but has to stay text, trimmed like any other name.
  send("PATCH", "/nodes/" + http_client::percent_encode(id), {{"name", " [1, 2] "}});
  EXPECT_EQ(leaf(id, "name"), "[1, 2]");
  EXPECT_EQ(leaf(id, "desc_text"), "Sweeping our street every Saturday morning");
  // A description left out of the patch above kept its old text; a blank one sent here clears it.
  // This route takes the id in the body, so it needs no encoding.
  send("POST", "/explore/project/update", {{"project_id", id}, {"name", "Street"}, {"description", " "}});
  EXPECT_EQ(leaf(id, "desc_text"), "");
}

// With the clock frozen, the same name yields the same base id for both members, and the second
// one written gets the suffix _2. Had the ids collided, the sets would hold one entry instead of
// two.
TEST(EditorInAGroup, TwoMembersWhoNameANodeAlikeAtOnceEachKeepTheirOwn) {
  test::WebService service;
  test::sandbox().clock.freeze_at(1'700'000'000'000);
  std::set<std::string> leaves;
  std::set<std::string> branches;
  for (const char* member : {"ann", "bo"}) {
    const std::string session = service.open_as_member(member);
    leaves.insert(json::text(
        service
            .post("/nodes/create",
                  {{"session_id", session}, {"name", "Rota"}, {"description", "Nights on the ward each week"}})
            .json(),
        "id"));
    branches.insert(
        json::text(service
                       .post("/branches/create",
                             {{"session_id", session}, {"name", "Rota"}, {"basal_connections", {"BOUGH_CARE"}}})
                       .json(),
                   "id"));
  }
  EXPECT_THAT(leaves, ElementsAre("MAN_ROTA_1700000000000", "MAN_ROTA_1700000000000_2"));
  EXPECT_THAT(branches, ElementsAre("BRANCH_ROTA_1700000000000", "BRANCH_ROTA_1700000000000_2"));
  const test::Graph org("org");
  // The unsuffixed nodes must still be ann's, which shows that bo's requests did not write over
  // them.
  EXPECT_EQ(org.property("Project", "MAN_ROTA_1700000000000", "attributed_by"), "ann");
  EXPECT_EQ(org.property("PersonalEnd", "BRANCH_ROTA_1700000000000", "attributed_by"), "ann");
}

TEST(EditorAcrossARestart, KeepsWhatWasWritten) {
  test::WebService service;
  std::string session = service.open_as_member("ann");
  service.post("/branches/create",
               {{"session_id", session}, {"name", "Craft"}, {"basal_connections", {"BOUGH_MASTERY"}}});
  service.post("/nodes/create", {{"session_id", session}, {"name", "Chairs"}, {"description", "a b c d e f"}});
  const Json written = service.get("/nodes/list?session_id=" + session).json();
  // Without these two checks, a list that was empty both before and after the restart would pass
  // as kept.
  ASSERT_EQ(written["branches"].size(), 1);
  ASSERT_EQ(written["projects"].size(), 1);

  service.restart();
  EXPECT_EQ(service.get("/nodes/list?session_id=" + service.open_as_member("ann")).json(), written);
}

// A wire taken away again leaves the rel written and deleted since the last merge of the log, which the database once
// read as a row: the next read of the Leaf's Ends, or the next merge, ended the process.
TEST(EditorOnANewGraph, AnswersForALeafWhoseWireWasTakenAwayAndGoesOnServing) {
  test::sandbox().configure("OPERATOR_MODE", true);  // the sub-task is proposed by the model
  test::WebService service;
  const std::string session = service.open();
  // Takes the body by value, so the session id is added to a copy and call sites need not repeat
  // it.
  const auto post = [&](std::string_view target, Json body) {
    body["session_id"] = session;
    return service.post(target, body);
  };
  const std::string branch =
      post("/branches/create", {{"name", "Caring"}, {"basal_connections", Json::array({"BOUGH_CARE"})}}).json()["id"];
  // This leaf starts with a wire to the branch and none to a Bough, so BOUGH_CARE is wired and
  // unwired by the loop alone.
  const test::WebReply created =
      post("/nodes/create", {{"name", "Leaf 1"},
                             {"description", "Visiting my grandmother every Sunday afternoon"},
                             {"branch_connections", Json::array({branch})}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string first = created.json()["id"];
  post("/nodes/create", {{"name", "Leaf 2"},
                         {"description", "Cooking dinner for my neighbours on Fridays"},
                         {"branch_connections", Json::array({branch})},
                         {"basal_connections", Json::array({"BOUGH_CARE"})}});
  const std::string wire = "/nodes/" + http_client::percent_encode(first) + "/wire";
  // Each round writes a wire, deletes it and then asks for a sub-task, which reads the leaf's
  // Ends. Repeating it piles up written-and-deleted rels in the log, and a process that ended
  // would fail the next request.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    EXPECT_EQ(post(wire + "-commit", {{"basal_connections", Json::array({"BOUGH_CARE"})}}).json(),
              Json::parse(R"({"ok": true, "written": 1})"));
    EXPECT_EQ(service.request("DELETE", wire + "/BOUGH_CARE?session_id=" + session).json(),
              Json::parse(R"({"ok": true})"));
    const test::WebReply subtask = post("/explore/subtask", {{"parent_id", first}, {"name", "Shoes"}});
    EXPECT_EQ(subtask.status, 200) << subtask.body;
  }
  EXPECT_EQ(service.get("/health").status, 200);
}

TEST_F(Editor, ALeafsEdgesAccumulateAndGoOneByOne) {
  // Both ROOT_AGENCY entries count as written, yet they share one edge, on which the later weight
  // stands: 0.5 first, then 1.7, which is not capped at 1. The empty id is skipped.
  EXPECT_EQ(
      wire("/nodes/runs/wire-commit", R"(["ROOT_AGENCY", "", "nothing", {"id": "ROOT_AGENCY", "weight": 1.7}])").body,
      R"({"ok":true,"written":2})");  // "nothing" names no node, so no edge is written to it
  wire("/nodes/runs/hinders-commit", R"(["BOUGH_CARE"])");
  wire("/nodes/runs/branch-wire", R"(["family"])");
  // A leaf can't hinder itself: of "runs" and "visits" just the second is written.
  EXPECT_EQ(wire("/nodes/runs/project-hinders-commit", R"(["runs", "visits"])").json()["written"], 1);
  graph.edge("runs", "HINDERS", "family", {{"weight", 0.1}});
  std::vector<std::string> edges = edges_from("runs");
  ASSERT_THAT(edges, ElementsAre("FURTHERS BOUGH_VITALITY 0.8", "FURTHERS ROOT_AGENCY 1.7", "FURTHERS family 0.7",
                                 "HINDERS BOUGH_CARE 0.5", "HINDERS family 0.1", "HINDERS visits 0.5"));

  // The deletions run from the last line of the listing to the first, so pop_back drops exactly
  // the edge just deleted. Reordering either list breaks that pairing. What remains at the end is
  // the wire to BOUGH_VITALITY.
  for (const char* edge :
       {"project-hinders/visits", "branch-hinders/family", "hinders/BOUGH_CARE", "branch/family", "wire/ROOT_AGENCY"}) {
    send("DELETE", fmt::format("/nodes/runs/{}", edge));
    edges.pop_back();
    EXPECT_EQ(edges_from("runs"), edges) << edge;
  }
}

TEST_F(Editor, AFailedWriteIsNotPassedOffAsDone) {
  // From here on an edge of this type can't be written. The request still gets an answer, and the
  // count of 0 and the printed line are what tell of the failure.
  graph.break_column("FURTHERS", "created_at");
  EXPECT_EQ(wire("/nodes/runs/wire-commit", R"(["BOUGH_CARE"])").json()["written"], 0);
  EXPECT_THAT(test::printed(), HasSubstr("[_write_furthers_edges] Project:runs→BasalEnd:BOUGH_CARE failed: "));
  // A Branch keeps the Bough it had when its new one can't be written.
  EXPECT_EQ(wire("/branches/family/wire-commit", R"(["ROOT_REASON"])").json()["written"], 0);
  EXPECT_THAT(edges_from("family"), ElementsAre("FURTHERS BOUGH_CARE 0.8"));
  // Both kinds of offer must report the Boughs that were linked, not the ones that were asked for.
  // Using the type's name as the offer's name keeps the two offers distinct.
  for (const OfferNodeType type : {OfferNodeType::PROJECT, OfferNodeType::PERSONAL_END}) {
    const auto result =
        _commit_ci_graph_offer(graph.driver(), {std::string(name_of(type)), "", type, {"BOUGH_CARE"}}, "me");
    EXPECT_THAT(result.boughs_linked, IsEmpty());
  }

  // Just one of the two patched columns is broken. The name still being "Runs" shows that a patch
  // is not left half applied.
  graph.break_column("Project", "desc_text");
  const test::WebReply reply = send("PATCH", "/nodes/runs", {{"name", "Jogs"}, {"description", "Daily"}});
  EXPECT_EQ(reply.status, 500);
  EXPECT_THAT(reply.detail(), HasSubstr("desc_text"));
  EXPECT_EQ(leaf("runs", "name"), "Runs");
}

TEST_F(Editor, ABranchHasOneEndAndLeavesItsLeavesBehind) {
  // Wiring a branch replaces its End, where wiring a leaf adds one: BOUGH_CARE at 0.8 gives way to
  // ROOT_REASON at the default 0.7. The blank id is neither counted nor taken as the new End.
  EXPECT_EQ(wire("/branches/family/wire-commit", R"(["", "ROOT_REASON"])").json()["written"], 1);
  EXPECT_THAT(edges_from("family"), ElementsAre("FURTHERS ROOT_REASON 0.7"));
  send("DELETE", "/branches/family/wire/ROOT_REASON");
  EXPECT_THAT(edges_from("family"), IsEmpty());
  send("PATCH", "/branches/family", {{"description", " Kin "}});
  EXPECT_EQ(graph.property("PersonalEnd", "family", "desc_text"), "Kin");

  send("DELETE", "/branches/family");
  EXPECT_EQ(graph.count("(:PersonalEnd)"), 0);
  EXPECT_EQ(leaf("visits", "name"), "Visits");
}

TEST_F(Editor, ALeafIsCompletedReleasedAndRestored) {
  test::sandbox().clock.freeze_at(5000);
  send("POST", "/nodes/runs/retire", {{"action", "complete"}});
  EXPECT_EQ(leaf("runs", "status"), "COMPLETED");
  EXPECT_EQ(leaf("runs", "seen"), false);
  send("POST", "/nodes/runs/retire", {{"action", "release"}});
  EXPECT_EQ(leaf("runs", "status"), "RELEASED");
  EXPECT_EQ(leaf("runs", "released_at"), 5000);
  // Restoring changes the status but does not wipe the record: completed_at keeps the 5000 set by
  // the earlier completion.
  send("POST", "/nodes/runs/restore");
  EXPECT_EQ(leaf("runs", "status"), "ACTIVE");
  EXPECT_EQ(leaf("runs", "completed_at"), 5000);
}

TEST_F(Editor, ADryRunSaysWhatAReleaseWouldDisconnect) {
  // Builds two pairs of twins: a and b both join Care to Politeia, a2 and b2 both join Vitality to
  // Mastery. Once runs is wired to Care as well as Vitality, it alone bridges the two groups, so 0
  // other projects would be left to do so.
  for (const char* id : {"a", "b"}) {
    graph.leaf(id, id, "BOUGH_CARE");
    graph.edge(id, "FURTHERS", "BOUGH_POLITEIA", {{"weight", 0.8}});
    graph.leaf(fmt::format("{}2", id), id, "BOUGH_VITALITY");
    graph.edge(fmt::format("{}2", id), "FURTHERS", "BOUGH_MASTERY", {{"weight", 0.8}});
  }
  graph.edge("runs", "FURTHERS", "BOUGH_CARE", {{"weight", 0.8}});
  const Json dry_run{{"action", "release"}, {"dry_run", true}};
  EXPECT_EQ(
      send("POST", "/nodes/runs/retire", dry_run).json()["structural_note"],
      "This is the single most load-bearing project in your graph. It is one of the things joining Care–Vitality. "
      "Releasing it leaves those domains connected only by 0 other project(s).");
  // Releasing a disconnects nothing, because its twin b joins the same two Boughs, so the note is
  // empty.
  EXPECT_EQ(send("POST", "/nodes/a/retire", dry_run).json()["structural_note"], "");
  EXPECT_EQ(leaf("runs", "status"), "ACTIVE");
}

TEST_F(Editor, ASubtaskBelongsToItsParentsOwnerAndGoesWithIt) {
  // The parent is given to ann before her session adds to it, as the steps are expected to count
  // as hers.
  graph.node("Project", "runs", {{"contributor", "ann"}});
  session = member("ann");
  const auto add_under = [&](const std::string& parent) -> std::string {
    // The repeated Bough and the unknown "x" come down to one edge, and the name is trimmed to
    // "Step".
    const Json subtask{
        {"parent_id", parent}, {"name", " Step "}, {"basal_connections", {"BOUGH_CARE", "BOUGH_CARE", "x"}}};
    return send("POST", "/explore/subtask/commit", subtask).json()["subtask_id"];
  };
  const std::string child = add_under("runs");
  const std::string grandchild = add_under(child);
  EXPECT_THAT(child, MatchesRegex("project_[0-9a-f]{8}"));
  EXPECT_THAT(edges_from(child), ElementsAre("FURTHERS BOUGH_CARE 0.5"));
  // A member's step is theirs in the commitments view as it is in the coverage.
  const Json commitments = service.get("/org/commitments?session_id=" + session).json()["commitments"];
  // Two steps exist by now, the child and the grandchild, both named "Step", but the view shows
  // one such row.
  EXPECT_THAT(lists::map(commitments,
                         [](const Json& row) {
                           return row["stakeholder"].get<std::string>() + " " + row["name"].get<std::string>();
                         }),
              ElementsAre("ann Family", "ann Runs", "ann Step"));

  // Deleting a leaf takes its direct sub-tasks along and goes no deeper: the child is gone and the
  // grandchild stays.
  send("DELETE", "/nodes/runs");
  EXPECT_EQ(leaf("runs", "id"), nullptr);
  EXPECT_EQ(leaf(child, "id"), nullptr);
  EXPECT_EQ(leaf(grandchild, "name"), "Step");
}

TEST_F(Editor, TheModelSuggestsOnlyRealEnds) {
  test::ScriptedProvider provider;
  test::sandbox().configure("OPERATOR_MODE", true);
  // Pairs a model reply with the End expected from it. An unknown id and the number 3 are dropped,
  // a strength sent as text is read as a number, JSON is found inside surrounding prose, and a
  // missing strength counts as 0.5.
  const std::pair<test::Reply, std::string> cases[]{
      {R"({"basal_connections": ["BOUGH_X", "ROOT_REASON", 3], "strength": "0.6"})", R"("ROOT_REASON","weight":0.6)"},
      {R"(Here: {"basal_connections": ["BOUGH_CARE"]}.)", R"("BOUGH_CARE","weight":0.5)"},
      {R"({"basal_connections": ["ROOT_AGENCY"], "strength": 0.9})", R"("ROOT_AGENCY","weight":0.9)"},
  };
  for (const auto& [reply, suggested] : cases) {
    provider.queue(reply);
    EXPECT_EQ(send("POST", "/nodes/runs/wire-suggest").body,
              R"({"node_id":"runs","name":"Runs","basal_connections":[{"id":)" + suggested + "}]}");
  }
  // The prompt has to tell the model how the leaf is wired now, here 0.80 to BOUGH_VITALITY.
  EXPECT_THAT(provider.last_prompt(), HasSubstr("\n  BOUGH_VITALITY               0.80  ███\n  BOUGH_DIALECTIC  "));
  // No end is put forward in place of a suggestion that didn't come: none of those could be taken as given.
  for (const test::Reply& nothing :
       {test::Reply(R"({"basal_connections": [], "strength": 0.9})"), test::Reply(R"({"basal_connections": ["X"]})"),
        test::Reply(R"({"basal_connections": ["BOUGH_CARE"], "strength": "high"})"), test::Reply::failure()}) {
    provider.queue(nothing);
    const test::WebReply unsuggested = send("POST", "/nodes/runs/wire-suggest");
    EXPECT_EQ(unsuggested.status, 502) << nothing.text;
    EXPECT_EQ(unsuggested.detail(), "No wiring was suggested: the model call failed or was refused.") << nothing.text;
  }

  // A sub-task is treated more leniently than a wiring: with no usable End in the reply, the
  // candidate still comes back, carrying the End that its parent runs is wired to.
  provider.queue(R"({"basal_connections": ["nonsense"]})");
  const Json candidate =
      send("POST", "/explore/subtask", {{"parent_id", "runs"}, {"name", "Shoes"}}).json()["candidate"];
  EXPECT_EQ(candidate["name"], "Shoes");
  EXPECT_THAT(candidate["basal_connections"], ElementsAre("BOUGH_VITALITY"));
}

TEST_F(Editor, AnAcceptedOfferBecomesALeafOrABranch) {
  // Two Boughs are offered, but the leaf is linked to the first alone, with the default weight
  // 0.5.
  GraphOfferNode node{"Weekly tutoring / mentoring", "", OfferNodeType::PROJECT, {"BOUGH_CARE", "BOUGH_MASTERY"}};
  const GraphOfferResult as_leaf = _commit_ci_graph_offer(graph.driver(), node, "");
  EXPECT_THAT(as_leaf.node_id.value(), MatchesRegex("OFFER_USER_WEEKLY_TUTORING___MENTORING_[0-9A-F]{6}"));
  EXPECT_THAT(edges_from(*as_leaf.node_id), ElementsAre("FURTHERS BOUGH_CARE 0.5"));

  node = {"Honesty", "Telling the truth", OfferNodeType::PERSONAL_END, {"BOUGH_CHARACTER"}};
  const GraphOfferResult as_branch = _commit_ci_graph_offer(graph.driver(), node, "ann");
  EXPECT_THAT(as_branch.boughs_linked, ElementsAre("BOUGH_CHARACTER"));
  EXPECT_EQ(graph.property("PersonalEnd", as_branch.node_id.value(), "attributed_by"), "ann");
  // The same offer made a second time is refused through the error field of the result, not by an
  // exception.
  EXPECT_THAT(_commit_ci_graph_offer(graph.driver(), node, "ann").error, HasSubstr("near-duplicate"));

  // The node would still be a near-duplicate, yet the answer names the missing Bough, so that
  // check comes first.
  node.candidate_boughs.clear();
  EXPECT_EQ(_commit_ci_graph_offer(graph.driver(), node, "ann").error, "no valid Bough identified");
}

}  // namespace
}  // namespace orrivane
