/*
 * Reads past tests back from a graph and folds them into a short text block. A selector picks one
 * of three match patterns, the shared query returns the newest points, and adjacent record and
 * trace rows are then reduced to one row per test. That reduction relies on the query's ordering,
 * so the two must change together. The digest is built on the same read, narrowed to flagged
 * points.
 */
#include "engine/briefs/verdict_history.h"

#include "engine/core/ids.h"
#include "physics/verdict.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The first slot takes a match pattern and the second a row limit. False sorts before true, so at
// equal times a record precedes its trace. A point without a timestamp counts as time 0 and sorts
// last among positive times.
constexpr auto NEWEST_POINTS = R"(
    MATCH {}
    RETURN m.verdict AS verdict, m.status AS status, m.formal_maxim AS formal_maxim, m.maxim AS maxim,
           coalesce(m.timestamp_ms, 0) AS ts, m.id STARTS WITH 'TRACE_' AS is_trace
    ORDER BY ts DESC, is_trace LIMIT {})";

// The braces around the person's id survive because this text goes to fmt as an argument, not as
// the format string.
constexpr auto FLAGGED_POINTS = R"(
    (:Person {id: $person})-[:TRACE]->(m:ManifoldPoint)
    WHERE m.status IN ['HARD_VETO', 'SOFT_FAIL'] AND m.maxim IS NOT NULL)";

KuzuResult newest_points(Connection& conn, PastTests which, std::size_t count) {
  if (which == PastTests::FLAGGED) {
    return conn.execute(fmt::format(NEWEST_POINTS, FLAGGED_POINTS, count), {{"person", PERSON_ID}});
  }
  // A test that the model could not rate reached no verdict: it is neither told nor counted as one.
  const auto* points =
      which == PastTests::WITH_MAXIM
          ? "(m:ManifoldPoint) WHERE m.formal_maxim IS NOT NULL AND coalesce(m.verdict, '') <> $unrated"
          : "(m:ManifoldPoint) WHERE m.verdict IS NOT NULL AND m.verdict <> $unrated";
  return conn.execute(fmt::format(NEWEST_POINTS, points, count), {{"unrated", name_of(Verdict::TRANSDUCER_ERROR)}});
}

bool is_trace_of(const Row& point, const Row& record) {
  return point.flag("is_trace") && !record.flag("is_trace") && point["verdict"] == record["verdict"];
}

}  // namespace

std::vector<Row> one_point_per_test(const KuzuResult& points, std::size_t limit) {
  std::vector<Row> tests;
  const Row* newer = nullptr;
  for (const Row& point : points) {
    if (!newer || !is_trace_of(point, *newer)) tests.push_back(point);
    // Moves on even past a dropped trace, so one record absorbs at most one trace: a record
    // followed by two traces of the same verdict gives two tests.
    newer = &point;
  }
  return lists::first(tests, limit);
}

std::vector<PastTest> recent_tests(KuzuDriver& driver, PastTests which, std::size_t limit) {
  // Reads twice the limit because a test can take two rows: for 10 tests, 20 rows still leave at
  // least 10 if every one is a pair.
  return lists::map(one_point_per_test(newest_points(driver.conn(), which, 2 * limit), limit), [](const Row& point) {
    const std::string formal_maxim = point.text("formal_maxim");
    return PastTest{point.text("verdict"), point.text("status"), formal_maxim,
                    text::or_else(point.text("maxim"), formal_maxim)};
  });
}

std::optional<std::string> generate_moral_history_digest(KuzuDriver& driver) {
  const std::vector<PastTest> flagged = recent_tests(driver, PastTests::FLAGGED, 10);
  if (flagged.size() < 2) return std::nullopt;

  const auto vetoes = std::ranges::count(flagged, name_of(Verdict::HARD_VETO), &PastTest::status);
  // The flagged query admits just two statuses, so whatever is not a veto is a soft fail: 7
  // flagged with 3 vetoes leaves 4.
  const auto soft_fails = std::ssize(flagged) - vetoes;
  std::string digest = fmt::format(
      "PRIOR PATTERN ({} flagged decisions in this person’s history — {} hard veto{}, {} soft fail{}):", flagged.size(),
      vetoes, vetoes == 1 ? "" : "es", soft_fails, soft_fails == 1 ? "" : "s");
  for (const PastTest& test : lists::first(flagged, 3)) {
    if (!test.maxim.empty()) digest += fmt::format("\n  • \"{}\"", text::first(test.maxim, 110));
  }
  return digest;
}

}  // namespace orrivane
