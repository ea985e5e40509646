/*
 * Runs statements against a real graph file and reads the results back, to pin down how stored
 * values, sessions, transactions and upserts behave. Each test makes its own graph, so what one
 * writes does not reach the next. Connections run Cypher as given, while sessions apply rules of
 * their own before a statement runs, and the tests hold the two against each other. Upserts sit on
 * top of a connection and are checked by what the graph holds afterwards, by their return value or
 * by the count of statements sent.
 */
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/upsert.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

TEST(Statements, TextReadsBackByteForByte) {
  const test::Graph graph;
  for (const std::string& text : {std::string("[]"), std::string("[a, b]"), std::string("{x: 1}"), std::string("NULL"),
                                  std::string("'; MATCH (n) DETACH DELETE n //"), std::string("né😀\\n"),
                                  std::string(""), std::string(100'000, 'x')}) {
    graph.node("PatternDigest", "d", {{"content", text}});
    EXPECT_EQ(graph.property("PatternDigest", "d", "content"), text);
    // The second read comes after a checkpoint, so the text must survive both the write and the
    // move into the main file. All the texts go to the same node, so each one also replaces the
    // last.
    graph.driver().checkpoint();
    EXPECT_EQ(graph.property("PatternDigest", "d", "content"), text);
  }
}

TEST(Statements, OneTextServesParametersOfChangingTypes) {
  const test::Graph graph;
  // An integer, a fraction, a null and an integer again go to one property of one node, so the
  // parameter's type differs from the pass before it each time.
  for (const Json& weight : {Json(1), Json(0.5), Json(), Json(2)}) {
    graph.node("Project", "p", {{"weight", weight}});
    EXPECT_EQ(graph.property("Project", "p", "weight"), weight);
  }
  const auto among = [&](const Json& ids) {
    return graph.conn().execute("MATCH (p:Project) WHERE p.id IN $ids RETURN p", {{"ids", ids}});
  };
  EXPECT_TRUE(among(Json::array()).empty());
  // Only p exists, so the list of two yields a single row, with the 2 that the last pass stored.
  EXPECT_EQ(among({"p", "q"}).single().value()["p"]["weight"], 2.0);
  EXPECT_THROW(graph.conn().execute("MATCH (p:Project) WHERE p.id IN $ids RETURN p"), GraphError);
}

// Fails on a LadybugDB that was built without scripts/ladybug-one-row-filter.patch.
TEST(Statements, AFilterFindsTheOneRowThatItsTransactionWrote) {
  const test::Graph graph;
  for (const char* id : {"a", "b", "c"}) graph.node("Project", id);
  graph.conn().transaction([&] {
    graph.node("Project", "newest");
    // The ids mix a row committed before the transaction with one that only the open transaction
    // holds; the filter has to find both.
    const Params wanted{{"ids", {"c", "newest"}}};
    EXPECT_THAT(graph.conn().execute("MATCH (p:Project) WHERE p.id IN $ids RETURN p.id AS id", wanted).texts("id"),
                testing::UnorderedElementsAre("c", "newest"));
    graph.conn().execute("MATCH (p:Project) WHERE p.id IN $ids SET p.seen = true", wanted);
  });
  EXPECT_EQ(graph.count("(:Project {seen: true})"), 2);
}

TEST(Statements, ALargeTextColumnReadsBackAfterADeletion) {
  const test::Graph graph;
  const auto text_of = [](const std::string& id) { return text::repeat(id + ' ', 1000); };
  for (int batch = 0; batch < 4; ++batch) {
    graph.conn().transaction([&] {
      for (int row = 0; row < 100; ++row) {
        const std::string id = fmt::format("leaf_{}_{}", batch, row);
        graph.node("Project", id, {{"desc_text", text_of(id)}});
      }
    });
    // The deleted row is always one of the first batch, so from the second pass on it is a row
    // that an earlier checkpoint already covered.
    graph.conn().execute("MATCH (p:Project {id: $id}) DELETE p", {{"id", fmt::format("leaf_0_{}", batch)}});
    graph.driver().checkpoint();
    const KuzuResult rows = graph.conn().execute("MATCH (p:Project) RETURN p.id AS id, p.desc_text AS words");
    const auto intact = [&](const Row& row) { return row.text("words") == text_of(row.text("id")); };
    // Each pass adds 100 rows and deletes one: 99 after the first, 396 after the fourth. Every
    // text is built from its row's id, so a value read from another row would not count as intact.
    EXPECT_EQ(std::ranges::count_if(rows, intact), 99 * (batch + 1));
  }
}

TEST(Statements, StoredJsonIsReadWithOrWithoutItsPrefix) {
  const Json list = {"a,b", "é"};
  EXPECT_EQ(kuzu_safe_json_dumps(list), R"(JSON:["a,b", "\u00e9"])");
  EXPECT_EQ(kuzu_safe_json_loads(kuzu_safe_json_dumps(list)), list);
  EXPECT_EQ(kuzu_safe_json_loads(list.dump()), list);
  // Each of these gives the fallback instead of throwing: null, empty text, a bare prefix, a
  // prefix in lower case, a doubled prefix and a value that is not text.
  for (const Json& bad : {Json(), Json(""), Json("JSON:"), Json("json:[]"), Json("JSON:JSON:[]"), Json(3)}) {
    EXPECT_EQ(kuzu_safe_json_loads(bad, "fallback"), "fallback") << bad;
  }
}

TEST(Statements, OnlyASessionAppliesTheThreeRules) {
  const test::Graph graph;
  const KuzuSession session = graph.driver().session();
  test::sandbox().clock.freeze_at(42);

  EXPECT_TRUE(session.run("merge (p:Project {id: 'p'}) RETURN p.id").empty());
  EXPECT_TRUE(session.run("create  index anything").empty());
  EXPECT_EQ(graph.count("(:Project)"), 0);
  // With the clock frozen at 42, both spellings of the call give 42, hence 84.
  EXPECT_EQ(session.run("RETURN timestamp() + TIMESTAMP() AS merged").count("merged"), 84);
  // The misspelt clause fails either way, but a session turns the failure into an empty result
  // when the statement starts with OPTIONAL, and throws otherwise.
  EXPECT_TRUE(session.run("OPTIONAL MATC (n) RETURN n").empty());
  EXPECT_THROW(session.run("MATC (n) RETURN n"), GraphError);
  session.run_assert("MATCH (p:Project) RETURN p.id", 1, "leaves");
  EXPECT_THAT(test::printed(), testing::HasSubstr("[KUZU WARNING]: leaves — expected ≥1 rows, got 0."));

  // The same kinds of statement sent to the connection directly are not softened: the MERGE
  // creates its node and the misspelt OPTIONAL throws.
  graph.conn().execute("MERGE (p:Project {id: 'p'})");
  EXPECT_EQ(graph.count("(:Project)"), 1);
  EXPECT_THROW(graph.conn().execute("OPTIONAL MATC (n) RETURN n"), GraphError);
}

TEST(Statements, ARecordingReplaysToTheSameGraphOnACopy) {
  const test::Graph graph;
  std::vector<Connection::Statement> recorded;
  graph.conn().record_statements(&recorded);
  graph.conn().transaction([&] { graph.node("Project", "recorded", {{"name", "Kept"}}); });
  graph.conn().record_statements(nullptr);
  graph.node("Project", "unrecorded");

  ASSERT_THAT(recorded, testing::SizeIs(testing::Ge(3)));
  EXPECT_EQ(recorded.front().cypher, "BEGIN TRANSACTION");
  EXPECT_EQ(recorded.back().cypher, "COMMIT");
  const test::Graph copy("copy");
  // BEGIN TRANSACTION and COMMIT are replayed as plain statements, so the copy receives the write
  // inside a transaction too.
  for (const auto& [cypher, params] : recorded) copy.conn().execute(cypher, params);
  EXPECT_EQ(copy.property("Project", "recorded", "name"), "Kept");
  EXPECT_EQ(copy.count("(:Project {id: 'unrecorded'})"), 0);
}

TEST(Transaction, KeepsAllOrNothingEvenWhenAFailureIsSwallowed) {
  const test::Graph graph;
  Connection& conn = graph.conn();
  // The returned function holds its own copy of the step, since the parameter it came from is gone
  // by the time the fault runs. It also checks that the step really threw.
  const auto swallowing = [](const std::function<void()>& step) { return [step] { EXPECT_ANY_THROW(step()); }; };
  // The first two faults escape the callback; the other three are caught inside it, yet the outer
  // transaction must still throw and keep nothing. The duplicate creations rely on 'first' having
  // been written just before.
  const std::function<void()> FAULTS[] = {
      [] { throw std::runtime_error("not the database"); },
      [&] { conn.execute("CREATE (:Project {id: 'first'})"); },
      swallowing([&] { conn.execute("no Cypher"); }),
      swallowing([&] { conn.execute("CREATE (:Project {id: 'first'})"); }),
      swallowing([&] { conn.transaction([] { throw std::runtime_error("inner"); }); }),
  };
  for (const auto& fault : FAULTS) {
    EXPECT_ANY_THROW(conn.transaction([&] {
      graph.node("Project", "first");
      fault();
      graph.node("Project", "second");
    }));
    EXPECT_EQ(graph.count("(:Project)"), 0);
  }
  conn.transaction([&] { conn.transaction([&] { graph.leaf("kept", "Kept", "BOUGH_CARE"); }); });
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS {weight: 0.8}]->()"), 1);
}

TEST(Upsert, TellsAbsentUpdatesFromEmptyOnes) {
  const test::Graph graph;
  // The order matters: the first case must leave the 0.1 set below, the second writes its own 0.3,
  // and the third, with no update given, writes the 0.2 of the create properties over it.
  const std::tuple<UpdateProps, double> CASES[] = {
      {KEEP_EXISTING, 0.1}, {Params{{"weight", 0.3}}, 0.3}, {std::nullopt, 0.2}};
  upsert_node(graph.conn(), "Project", "p", {{"id", "ignored"}, {"name", "Kept"}, {"weight", 0.1}});
  graph.edge("p", "FURTHERS", "BOUGH_CARE", {{"weight", 0.1}});

  for (const auto& [update, weight] : CASES) {
    upsert_node(graph.conn(), "Project", "p", {{"weight", 0.2}}, update);
    EXPECT_TRUE(
        upsert_rel(graph.conn(), "Project", "p", "FURTHERS", "BasalEnd", "BOUGH_CARE", {{"weight", 0.2}}, update));
    // No case passes a name, so 'Kept' must survive them all, on a node and an edge that both
    // carry the expected weight.
    EXPECT_EQ(graph.count(fmt::format("(:Project {{name: 'Kept', weight: {0}}})-[{{weight: {0}}}]->()", weight)), 1);
  }
  // A missing end node gives false, while a pair of tables in the wrong direction throws.
  EXPECT_FALSE(upsert_rel(graph.conn(), "Project", "p", "FURTHERS", "BasalEnd", "nowhere"));
  EXPECT_THROW(upsert_rel(graph.conn(), "BasalEnd", "BOUGH_CARE", "FURTHERS", "Project", "p"), GraphError);
}

TEST(Upsert, RefusesNamesOutsideTheSchemaBeforeSendingAnything) {
  const test::Graph graph;
  const std::uint64_t before = graph.conn().statement_count();
  EXPECT_THROW(graph.node("Project) DETACH DELETE n //", "p"), GraphError);
  EXPECT_THROW(graph.node("FURTHERS", "p"), GraphError);
  EXPECT_THROW(graph.node("Project", "p", {{"name = '', n.status", "x"}}), GraphError);
  EXPECT_THROW(upsert_rel(graph.conn(), "Project", "p", "LOVES", "Project", "q"), GraphError);
  EXPECT_THROW(upsert_rel(graph.conn(), "Project", "p", "CONTAINS", "Project", "q", {{"weight", 1}}), GraphError);
  // An unchanged count shows that the names were refused before any Cypher was sent.
  EXPECT_EQ(graph.conn().statement_count(), before);
}

TEST(Upsert, OverlappingCallsLeaveExactlyOne) {
  const test::Graph graph;
  {
    // The threads join when this block ends, so the count below sees all the writes. Six writers
    // upsert the same four ids, 24 rounds in all, and four edges must remain.
    std::vector<std::jthread> writers;
    for (int writer = 0; writer < 6; ++writer) {
      writers.emplace_back([&] {
        const KuzuDriver own(graph.driver().db_path());
        for (const char* id : {"a", "b", "c", "d"}) {
          upsert_node(own.conn(), "Project", id, {{"name", id}});
          upsert_rel(own.conn(), "Project", id, "FURTHERS", "BasalEnd", "BOUGH_CARE", {{"weight", 0.5}});
        }
      });
    }
  }
  EXPECT_EQ(graph.count("(:Project)-[:FURTHERS]->()"), 4);
}

}  // namespace
}  // namespace orrivane
