/*
 * Checks the exact JSON returned by the search over live ends and the search over past ends, and
 * the notes given when there is no match. Each test starts on a graph with nothing to find and
 * then adds nodes, so the early notes hold only before those additions.
 */
#include "engine/briefs/graph_search.h"

#include <gmock/gmock.h>

#include "tests/harness/graph.h"

namespace orrivane {
namespace {

std::string note_of(const std::string& result) { return json::text(Json::parse(result), "note"); }

TEST(GraphSearch, FindsLiveEndsBestFirst) {
  const test::Graph graph;
  EXPECT_EQ(_query_graph_semantic(&graph.driver(), ""), R"({"matches": [], "note": "Graph is empty."})");
  EXPECT_EQ(note_of(_query_graph_semantic(nullptr, "violin")), "Graph is empty.");

  // All five nodes say Violin, but three stay out of the result: ROOTED hangs from a root instead
  // of a bough, DONE is completed and NAMELESS has only a blank for a name.
  graph.branch("B1", " Violin lessons ", "BOUGH_MASTERY");
  graph.branch("ROOTED", "Violin", "ROOT_BEAUTY");
  graph.node("Project", "L1", {{"name", "Violin"}});
  graph.node("Project", "DONE", {{"name", "Violin"}, {"status", "COMPLETED"}});
  graph.node("Project", "NAMELESS", {{"name", " "}, {"desc_text", "Violin"}});

  EXPECT_EQ(
      _query_graph_semantic(&graph.driver(), "violin"),
      R"({"matches": [{"id": "L1", "kind": "Project", "name": "Violin", "desc": "", "bough": ""}, )"
      R"({"id": "B1", "kind": "Branch", "name": "Violin lessons", "desc": "Violin lessons", "bough": "Mastery"}]})");
  EXPECT_EQ(Json::parse(_query_graph_semantic(&graph.driver(), "violin", {.top_k = 1}))["matches"].size(), 1);
  EXPECT_EQ(note_of(_query_graph_semantic(&graph.driver(), " ")), "Empty query.");
  EXPECT_EQ(note_of(_query_graph_semantic(&graph.driver(), "tax returns", {.floor = 0.6})),
            "No matches found in the graph for that.");

  // A column lost from one table must not cost the matches from the other: L1 is a Project and is
  // still found.
  graph.break_column("PersonalEnd", "desc_text");
  EXPECT_THAT(_query_graph_semantic(&graph.driver(), "violin"), testing::HasSubstr("L1"));
}

TEST(GraphSearch, TellsHowAndWhenPastEndsEnded) {
  constexpr std::int64_t MID_MARCH_2024 = 1'710'500'000'000;
  const test::Graph graph;
  graph.node("Project", "LIVE", {{"name", "Violin"}});
  EXPECT_EQ(note_of(_query_past_ends(&graph.driver(), "violin")), "No completed or released ends in the graph yet.");

  // A zero completed_at counts as no date, so the month comes from released_at and is not 1970-01;
  // B has neither and gets an empty "when".
  graph.node("Project", "A",
             {{"name", "Violin"}, {"status", "ABANDONED"}, {"completed_at", 0}, {"released_at", MID_MARCH_2024}});
  graph.node("Project", "B", {{"name", "Violin"}, {"desc_text", "Exam"}, {"status", "COMPLETED"}});
  EXPECT_EQ(_query_past_ends(&graph.driver(), "violin"),
            R"json({"matches": [{"name": "Violin", "desc": "", "status": "released (no longer being pursued)", )json"
            R"("when": "2024-03"}, {"name": "Violin", "desc": "Exam", "status": "completed", "when": ""}]})");
}

}  // namespace
}  // namespace orrivane
