/*
 * Holds a moral dialogue in the terminal loop and then asks the web service what it shows of the
 * verdict, both on one graph. A test scripts the analysis and the rating, runs `converse` to
 * record a verdict, and only then opens a session to read it back. The fixture supplies the
 * replies that both tests share.
 */
#include <gmock/gmock.h>

#include "engine/moral_test/reflexes.h"
#include "terminal/loop.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "tests/terminal/script.h"

namespace orrivane {
namespace {

using namespace test::script;
using testing::HasSubstr;

/// What the service shows of tests that were run in the terminal, on the same graph.
class TerminalVerdictReads : public testing::Test {
 protected:
  TerminalVerdictReads() {
    test::sandbox().configure("OPERATOR_MODE", true);
    script_dialogue(provider);
  }

  // All lines are queued before the loop starts, and the added "/QUIT" is what makes it return.
  // The graph's map is read at the call, so aims must be added beforehand. The printed output is
  // thrown away, as the tests look at the service instead.
  void converse(const test::Graph& graph, std::vector<std::string> lines, Track track, std::string_view member = "") {
    lines.emplace_back("/QUIT");
    test::sandbox().console.type(lines);
    chat_with_orrivane_engine(graph.driver(), get_manifold_map(graph.driver()), track, std::string(member));
    test::sandbox().console.take_output();
  }

  Json get(std::string_view path, const std::string& session) const {
    return service.get(fmt::format("{}?session_id={}", path, session)).json();
  }

  // Declared before the service, so it is built first and destroyed last.
  test::ScriptedProvider provider;
  test::WebService service;
};

TEST_F(TerminalVerdictReads, AMaximTestedInTheTerminalIsReadWithItsMaximEverywhere) {
  const test::Graph graph("individual");
  provider.when(ANALYST, Json{{"move", "PROPOSE"}, {"candidate_maxim", MAXIM}, {"latent_end", "being trusted"}});
  provider.when(RATING, rated({"ROOT_JUSTICE"}, "DEGRADE"));
  converse(graph, {"Should I break my promise to my sister?", "It has become very costly to keep.", "yes"},
           Track::INDIVIDUAL);

  const std::string session = service.open();
  const Json health = get("/graph/health", session);
  // Stops the test if the entry is missing, before index 0 is used.
  ASSERT_EQ(health["history"].size(), 1u);
  EXPECT_EQ(health["history"][0]["maxim_text"], MAXIM);
  EXPECT_EQ(get("/graph/ie-history", session)["points"][0]["maxim"], MAXIM);
  EXPECT_THAT(json::text(get("/graph/brief", session), "brief"),
              HasSubstr(fmt::format("Prior verdicts: [SOFT_FAIL] \"{}\"", MAXIM)));
  EXPECT_EQ(health["current_ie"], 0.0141) << "the trace, the pulse and the record are one test";
}

TEST_F(TerminalVerdictReads, ARuleTestedInTheTerminalIsTheLastOneThatTheReportTellsOf) {
  const test::Graph graph("org");
  graph.leaf("ship", "Ship orders", "BOUGH_MASTERY", 0.8, {{"contributor", "ann"}});
  graph.leaf("rest", "Sleep at night", "BOUGH_VITALITY", 0.8, {{"contributor", "bo"}});
  provider.when(ANALYST, Json{{"move", "CONFIRM"}, {"candidate_maxim", RULE}, {"graph_ready", true}});
  provider.when(RATING, rated({"BOUGH_VITALITY"}, "STRAIN"));
  converse(graph, {"Should I make the team work nights?", "Only when the orders are late.", "yes"}, Track::ORGANIZATION,
           "ann");
  // Read from the graph itself, to have something to hold the report against.
  const Json recorded =
      json::parse(
          graph.conn().execute("MATCH (m:ManifoldPoint) RETURN m.rights_detail AS rights").texts("rights").at(0))
          .value();

  const Json report =
      service.post("/report/generate", {{"session_id", service.open_as_member("ann")}, {"mode", "verdict"}}).json();
  const Json& last = report["data"]["last_verdict"];
  // The session was opened after the test had run, so the verdict can only come from the graph.
  EXPECT_EQ(report["data"]["verdict_source"], "history");
  EXPECT_EQ(last["formal_maxim"], RULE);
  EXPECT_EQ(last["contributor"], "ann");
  EXPECT_EQ(last["rights_result"]["verdict"], recorded["verdict"]);
  EXPECT_EQ(last["rights_result"]["ks_delta"], recorded["ks_delta"]);
  // Rules out that the two figures agree merely because both are zero.
  EXPECT_GT(recorded["ks_delta"].get<double>(), 0.0);
}

}  // namespace
}  // namespace orrivane
