/*
 * Calls the graph tools by name, the way a model would, and checks the JSON text they answer with.
 * The graph is filled by fill_life, which supplies commitments that are active, finished and
 * without a status. Successful queries give names and domains under caps, while bad arguments,
 * unknown tools and store errors come back as text, so that the tool loop has an answer in each of
 * these cases.
 */
#include "engine/decide/graph_tools.h"

#include <gmock/gmock.h>

#include "support/lists.h"
#include "tests/engine/decide/life.h"

namespace orrivane {
namespace {

using namespace testing;

TEST(DecideGraphTools, ShowActiveCommitmentsByNameAndDomainOnly) {
  const test::Graph graph;
  test::fill_life(graph);
  // With Band, School runs and Shelter these make 16 active Leaves, one more than the list holds.
  // Zoo 12 is the one that falls off.
  for (int index = 0; index < 13; ++index)
    graph.leaf(fmt::format("LEAF_Z{:02}", index), fmt::format("Zoo {:02}", index), "BOUGH_CARE");
  const DecideGraphTools tools = decide_graph_tools(&graph.driver());
  const auto ask = [&](const std::string& name, const Json& arguments = Json::object()) {
    return tools.tool_executor(name, arguments);
  };

  const Json all = Json::parse(ask("get_all_commitments"));
  EXPECT_THAT(lists::map(all["leaves"], [](const Json& leaf) { return json::text(leaf, "name"); }),
              AllOf(SizeIs(15), Contains("Shelter"), Not(Contains("Old job")), Not(Contains("Zoo 12"))));
  // The name and description are trimmed, and the description is cut at 80 characters: "Gigs on "
  // takes 8, which leaves 72 of the 90 letters.
  EXPECT_EQ(all["leaves"][0], Json::parse(R"({"name": "Band", "desc": "Gigs on )" + std::string(72, 'x') +
                                          R"(", "wired_to": ["Aesthetics"]})"));
  // A Leaf without a status counts as active. Its Root is given by id, while a Bough is given by
  // its display name.
  EXPECT_THAT(ask("get_all_commitments"),
              HasSubstr(R"({"name": "Shelter", "desc": "Shelter", "wired_to": ["ROOT_JUSTICE"]})"));
  EXPECT_EQ(json::spaced(all["branches"]), R"([{"name": "Family", "desc": "Family"}])");

  // The id is trimmed and put in upper case before it is checked.
  EXPECT_THAT(ask("get_bough_commitments", {{"bough_id", " bough_aesthetics "}}),
              StartsWith(R"({"bough": "Aesthetics", "leaves": [{"name": "Band")"));
  // The prefix is enough to pass the check, so an unknown Bough gives empty lists under its own
  // id, not an error.
  EXPECT_EQ(ask("get_bough_commitments", {{"bough_id", "BOUGH_WHIMSY"}}),
            R"({"bough": "BOUGH_WHIMSY", "leaves": [], "branches": []})");
  EXPECT_EQ(ask("get_existing_tensions"), R"({"tensions": [{"commitment": "  Band  ", "hinders": "Vitality"}]})")
      << "the finished job's tension is over";
  EXPECT_EQ(ask("get_graph"), "[unknown tool: get_graph]");
}

TEST(DecideGraphTools, AnswerFailuresInTextAndNeverThrow) {
  const test::Graph graph;
  test::fill_life(graph);
  const DecideGraphTools tools = decide_graph_tools(&graph.driver());
  // The statement count shows that a bad id is turned away before the store is asked. "CARE" lacks
  // the prefix and 7 is no text.
  const std::uint64_t before = graph.conn().statement_count();
  for (const Json& arguments : {Json::object(), Json{{"bough_id", "CARE"}}, Json{{"bough_id", 7}}})
    EXPECT_EQ(tools.tool_executor("get_bough_commitments", arguments), R"({"error": "Invalid bough_id"})");
  EXPECT_EQ(graph.conn().statement_count(), before);

  // The tensions do not read the description, so one broken column stops the commitments and
  // leaves them working.
  graph.break_column("Project", "desc_text");
  EXPECT_THAT(tools.tool_executor("get_all_commitments", {}), StartsWith("[query error: "));
  EXPECT_THAT(tools.tool_executor("get_existing_tensions", {}), StartsWith(R"({"tensions": [{)"));
  // Without a driver the queries fail in text too. The id check comes first, so its answer stays
  // the same.
  const DecideGraphTools without = decide_graph_tools(nullptr);
  for (const char* tool : {"get_all_commitments", "get_existing_tensions"})
    EXPECT_THAT(without.tool_executor(tool, {}), StartsWith("[query error: "));
  EXPECT_EQ(without.tool_executor("get_bough_commitments", {}), R"({"error": "Invalid bough_id"})");
}

}  // namespace
}  // namespace orrivane
