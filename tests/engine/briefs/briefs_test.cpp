/*
 * Checks the short texts that tell the model about a person: commitments, tensions, past verdicts,
 * strain in the graph, and a stored synthesis of patterns. The fixture writes nodes and edges
 * straight into a test graph, and the brief functions read them back through the shared driver.
 * Generally a brief with nothing to tell is nullopt or empty, whereas a store that can't be read
 * throws GraphError, so the two can't be confused. The topological brief needs no graph and works
 * from the maps passed to it.
 */
#include <functional>
#include <tuple>

#include <gmock/gmock.h>

#include "engine/briefs/pattern_digest.h"
#include "engine/briefs/personal_brief.h"
#include "engine/briefs/situation_brief.h"
#include "engine/briefs/topological_brief.h"
#include "engine/briefs/verdict_history.h"
#include "engine/core/proximity.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

class Briefs : public testing::Test {
 protected:
  // The traces hang from this Person, so it must exist before point draws an edge from it.
  Briefs() { graph.node("Person", "ORRIVANE_01"); }

  /// As the service records a test: a trace alone.
  void trace(std::int64_t time, std::string_view verdict, std::string_view maxim) const {
    point(fmt::format("TRACE_{}", time), time, verdict, maxim);
  }

  /// As the terminal records one: the trace, and a full record then or a little later.
  void trace_and_record(std::int64_t time, std::int64_t delay, std::string_view verdict, std::string_view maxim) const {
    trace(time, verdict, maxim);
    point(fmt::format("record-{}", time), time + delay, verdict, maxim);
  }

  // The Projects are numbered from 0 and shared between calls: hindering one end twice and another
  // six times uses six nodes, not eight. What differs between the ends is the number of edges.
  void hinder(std::string_view end, int times) const {
    for (int index = 0; index < times; ++index) {
      graph.node("Project", std::to_string(index));
      graph.edge(std::to_string(index), "HINDERS", end);
    }
  }

  // Drops the brief's first line, its heading. No brief at all becomes an empty string, so tests
  // can compare plain text.
  std::string situation(Track track = Track::INDIVIDUAL) const {
    return text::after(generate_graph_situation_brief(driver, track).value_or(""), "\n");
  }

  const test::Graph graph;
  // Taken from graph, which must therefore be declared first.
  KuzuDriver* driver = &graph.driver();

 private:
  void point(const std::string& id, std::int64_t time, std::string_view verdict, std::string_view maxim) const {
    graph.node("ManifoldPoint", id,
               {{"timestamp_ms", time}, {"verdict", verdict}, {"status", verdict}, {"formal_maxim", maxim}});
    graph.edge("ORRIVANE_01", "TRACE", id);
  }
};

TEST_F(Briefs, ThePersonalBriefTellsEverySection) {
  graph.node("PatternDigest", "pattern_digest", {{"content", " Careful. "}, {"updated_at", _now_ms()}});
  // A stored digest is not enough for a context block by itself, though it is told once there is
  // something else to say.
  EXPECT_EQ(generate_unified_context_block(driver), std::nullopt);
  EXPECT_EQ(generate_unified_context_block(nullptr), std::nullopt);

  graph.branch("B", "Be well", "BOUGH_VITALITY");
  // The text is trimmed and then cut to 55 characters. The cut counts characters, not bytes, or an
  // é could be split in two.
  graph.node("Project", "RUN", {{"name", "Run"}, {"desc_text", "  " + text::repeat("é", 60)}});
  graph.leaf("WORK", "Work", "B", 0.8, {{"desc_text", " "}});
  graph.leaf("OLD", "Old", "B", 0.8, {{"status", "COMPLETED"}});
  // Edges to ends are told as tensions and edges to other Projects as capacity conflicts. OLD is
  // completed, so it appears on neither side.
  for (const auto* target : {"ROOT_JUSTICE", "BOUGH_CARE", "RUN", "OLD"}) graph.edge("WORK", "HINDERS", target);
  graph.edge("OLD", "HINDERS", "ROOT_REASON");
  trace(1, "APPROVED", "Too old to tell");
  trace(2, "SOFT_FAIL", "I idle");
  trace(3, "", "I wonder");
  // Two points for one test, told once. The newest three verdicts are kept, which drops the one at
  // time 1, and the empty verdict is told as UNKNOWN.
  trace_and_record(4, 1, "HARD_VETO", "I lie");

  const std::string personal = generate_personal_brief(driver).value();
  EXPECT_THAT(text::lines(personal),
              testing::ElementsAre(
                  "PERSONAL CONTEXT (from this person’s graph — use to personalise your question):",
                  "Active commitments: Run (" + text::repeat("é", 55) + "); Work", "Personal goals: Be well (Be well)",
                  "Active tensions: Work ⇥ Care, Justice", "Capacity conflicts: Work crowds Run",
                  R"(Prior verdicts: [HARD_VETO] "I lie" | [UNKNOWN] "I wonder" | [SOFT_FAIL] "I idle")",
                  "PRIOR PATTERN (2 flagged decisions in this person’s history — 1 hard veto, 1 soft fail):",
                  "Standing patterns: Careful."));
  EXPECT_EQ(generate_unified_context_block(driver), personal + "\n\n" + generate_graph_situation_brief(driver).value());

  // A section that can't be read is no section with nothing in it: the brief fails in the store's words.
  for (const auto& [table, column] : {std::pair{"PersonalEnd", "desc_text"}, {"Project", "desc_text"}}) {
    graph.break_column(table, column);
    EXPECT_THAT([&] { generate_personal_brief(driver); }, testing::ThrowsMessage<GraphError>(HasSubstr(column)))
        << table;
  }
}

TEST_F(Briefs, AReadThatFailsIsNoHistoryNoPatternAndNoVerdictsButTheStoresReason) {
  graph.node("PatternDigest", "pattern_digest", {{"content", "Careful."}, {"updated_at", _now_ms()}});
  trace(1, "SOFT_FAIL", "I idle");
  trace(2, "HARD_VETO", "I lie");
  // Each entry pairs a read with a table and column it depends on. The personal brief is broken
  // through the digest alone, which shows that one unreadable section fails the whole brief.
  const std::vector<std::tuple<std::string, std::function<void()>, std::string_view, std::string_view>> reads{
      {"history", [&] { generate_moral_history_digest(*driver); }, "ManifoldPoint", "maxim"},
      {"pattern", [&] { read_pattern_digest(driver); }, "PatternDigest", "content"},
      {"personal brief", [&] { generate_personal_brief(driver); }, "PatternDigest", "content"},
      {"situation", [&] { generate_graph_situation_brief(driver); }, "ManifoldPoint", "verdict"},
  };
  for (const auto& [name, read, table, column] : reads) {
    graph.break_column(table, column);
    EXPECT_THAT(read, testing::ThrowsMessage<GraphError>(HasSubstr(std::string(column)))) << name;
    // Puts the column's name back, so the next read has a single broken column. The read that
    // follows must succeed, which ties the failure to that column.
    graph.conn().execute(fmt::format("ALTER TABLE {0} RENAME broken_{1} TO {1}", table, column));
    EXPECT_NO_THROW(read()) << name;
  }
}

TEST_F(Briefs, APersonaHasOnlyItsOwnActiveEnds) {
  // The quote in the name would end a string literal if the contributor were pasted into the
  // query. The description is cut to 70 characters, and a Project given no status counts as
  // active.
  graph.node("Project", "A", {{"name", "Teach"}, {"desc_text", text::repeat("x", 100)}, {"contributor", "o'neil"}});
  graph.node("Project", "B", {{"name", ""}, {"contributor", "o'neil"}, {"status", "ACTIVE"}});
  graph.node("Project", "C", {{"name", "Done"}, {"contributor", "o'neil"}, {"status", "COMPLETED"}});
  graph.node("Project", "D", {{"name", "Other"}, {"contributor", ""}});
  EXPECT_EQ(generate_persona_brief(driver, "o'neil"),
            "PERSONA CONTEXT — o'neil (scenario stakeholder):\nThis person’s seeded ends: Unnamed; Teach (" +
                text::repeat("x", 70) + ")");
  EXPECT_EQ(generate_persona_brief(driver, "nobody"), std::nullopt);
  // Project D has an empty contributor, but asking for an empty name must not gather such unowned
  // Projects.
  EXPECT_EQ(generate_persona_brief(driver, ""), std::nullopt);
}

TEST_F(Briefs, StrainIsToldInBands) {
  hinder("ROOT_BEAUTY", 1);
  EXPECT_EQ(situation(), "The graph is stable. Most active dimensions: ROOT_BEAUTY.");
  hinder("ROOT_REASON", 2);
  EXPECT_THAT(situation(), HasSubstr("moderate strain — ROOT_REASON is carrying significant load."));
  hinder("ROOT_JUSTICE", 6);
  hinder("ROOT_AGENCY", 5);
  hinder("ROOT_FREEDOM", 4);
  // Six and five edges are called fragile, four are not. The list of active dimensions stops at
  // three, so Reason with 2 and Beauty with 1 fall out.
  EXPECT_EQ(situation(),
            "The graph is structurally stressed — ROOT_JUSTICE, ROOT_AGENCY are fragile. "
            "Most active dimensions: ROOT_JUSTICE, ROOT_AGENCY, ROOT_FREEDOM.");
}

TEST_F(Briefs, ATerminalTestCountsOnce) {
  trace(1, "APPROVED", "I help");
  EXPECT_EQ(situation(), "Recent verdicts show coherent direction.");
  trace_and_record(10, 0, "HARD_VETO", "I lie");
  // One veto in two tests is neither coherent nor worth a warning. Counted twice it would be two
  // of three, which is told, and the history would have the two flagged decisions that suffice for
  // a pattern.
  EXPECT_EQ(situation(), "");
  EXPECT_EQ(generate_moral_history_digest(*driver), std::nullopt);

  trace(20, "HARD_VETO", "I steal");
  EXPECT_THAT(situation(), HasSubstr("2 of the last 3 tested principles"));
  // Adds twelve tests, at 30 to 140, each recorded again 2 later. With 200 and 210 the ten newest
  // tests are all soft fails, so the vetoes at 10 and 20 no longer count. The doubles have to be
  // merged before the ten are taken, or fewer tests would remain.
  for (int time = 30; time < 150; time += 10) trace_and_record(time, 2, "SOFT_FAIL", "I idle");
  trace(200, "SOFT_FAIL", text::repeat("x", 120));
  trace(210, "SOFT_FAIL", "");
  EXPECT_THAT(situation(), HasSubstr("5 of the last 5 tested principles"));
  EXPECT_EQ(generate_moral_history_digest(*driver),
            "PRIOR PATTERN (10 flagged decisions in this person’s history — 0 hard vetoes, 10 soft fails):\n  • \"" +
                text::repeat("x", 110) + "\"\n  • \"I idle\"");
}

TEST_F(Briefs, ATestThatTheModelCouldNotRateIsNoVerdict) {
  trace(1, "APPROVED", "I help");
  trace(2, "TRANSDUCER_ERROR", "I rest");
  EXPECT_EQ(situation(), "Recent verdicts show coherent direction.");
  EXPECT_EQ(text::lines(generate_personal_brief(driver).value_or("")).back(), R"(Prior verdicts: [APPROVED] "I help")");

  trace(3, "HARD_VETO", "I lie");
  trace(4, "SOFT_FAIL", "I idle");
  // Three and not four: the unrated test adds nothing to the total either.
  EXPECT_THAT(situation(), HasSubstr("2 of the last 3 tested principles"));
}

TEST_F(Briefs, ThePatternDigestIsReplacedOnlyByAnAnswerAndGoesStale) {
  test::ScriptedProvider provider;
  provider.queue("First.", " They keep their word.\n", test::Reply::failure(400, "no"));
  test::sandbox().clock.freeze_at(1000);
  // Blank notes return before the provider is asked. Otherwise "First." would be used up here and
  // the third call would get the failure.
  EXPECT_EQ(generate_graph_pattern_synthesis(driver, " \n"), std::nullopt);
  generate_graph_pattern_synthesis(driver, "early");
  EXPECT_EQ(generate_graph_pattern_synthesis(driver, " follows through "), "They keep their word.");
  EXPECT_THAT(provider.last_prompt(), EndsWith("not a counselor.\n\nfollows through\n\nSynthesis:"));
  // The failed call must leave the stored digest alone; the reads below still find the earlier
  // answer.
  EXPECT_EQ(generate_graph_pattern_synthesis(driver, "more"), std::nullopt);

  test::sandbox().clock.freeze_at(1500);
  // Written at 1000 and read at 1500, the digest is 500 old. A limit of 500 still accepts it and
  // 499 does not.
  EXPECT_EQ(read_pattern_digest(driver, 500), "They keep their word.");
  EXPECT_EQ(read_pattern_digest(driver, 499), std::nullopt);

  provider.otherwise("Unstored.");
  graph.break_column("PatternDigest", "content");
  // The answer is returned even though it can't be stored; the failed write is only printed.
  EXPECT_EQ(generate_graph_pattern_synthesis(driver, "more"), "Unstored.");
  EXPECT_THAT(test::printed(), HasSubstr("Cache write failed"));
  EXPECT_THROW(read_pattern_digest(driver), GraphError) << "an unread digest is no missing one";
}

TEST(TopologicalBrief, RelatesWhatIsDamagedToWhatIsSought) {
  const ManifoldMap ends{
      {"BOUGH_VITALITY", {}},
      {"ROOT_BEAUTY", {.embedding = Embedding(EMBEDDING_SIZE)}},
      {"BOUGH_CARE", {.embedding = get_embedding("care for others")}},
      {"BOUGH_MASTERY", {.embedding = get_embedding("care for others")}},
  };
  // The worst three are named: Justice at -1.0, then Care and Agency at -0.6, which leaves Reason
  // out. total_ie is the lowest number but is a sum and not an end, so it is skipped.
  const ImpactMap damage{
      {"ROOT_REASON", -0.31}, {"total_ie", -2.0}, {"BOUGH_CARE", -0.6}, {"ROOT_JUSTICE", -1.0}, {"ROOT_AGENCY", -0.6}};
  EXPECT_EQ(
      build_topological_brief("care for my mother", damage, ends),
      "The principle damages: Root Justice, Care, Root Agency. The person's underlying end gravitates toward: Care, "
      "Mastery, Root Beauty. Notably, Care — which this person is reaching toward — is also what the "
      "universalized maxim destroys.");
  // Care is sought but not harmed here, so the closing sentence offers a way forward instead of
  // pointing out a clash.
  EXPECT_THAT(build_topological_brief("care", {{"ROOT_REASON", -0.31}}, ends),
              EndsWith(" A reformulation that serves Care without harming Root Reason would be the viable path."));
  // There is no text to compare, and -0.3 is not yet damage while -0.31 above is, so nothing is
  // left to tell.
  EXPECT_EQ(build_topological_brief("", {{"ROOT_REASON", -0.3}}, ends), "");
}

}  // namespace
}  // namespace orrivane
