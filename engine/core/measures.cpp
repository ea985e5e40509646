#include "engine/core/measures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "physics/verdict.h"
#include "support/lists.h"
#include "support/number.h"

namespace orrivane {
namespace {

constexpr std::size_t REMEMBERED_FAILURES = 20;
constexpr double DECAY_PER_DAY = 0.01;
constexpr double MS_PER_DAY = 86'400'000.0;

constexpr auto FAILED_VERDICTS = R"(
    MATCH (v:{}) WHERE v.verdict IN ['HARD_VETO', 'SOFT_FAIL'] AND v.ie_score IS NOT NULL AND v.timestamp_ms IS NOT NULL
    RETURN v.ie_score AS ie_score, v.verdict AS verdict, v.timestamp_ms AS ts, {} AS is_trace)";

constexpr auto SHADOW_PENALTY = R"(
    MATCH (b:BasalEnd)-[r:HINDERED_BY]->(:Project) WHERE r.session_id = $sid RETURN sum(b.weight) AS total_penalty)";

constexpr auto WIDERSTREIT = "MATCH ()-[:HINDERS]->(b:BasalEnd) RETURN sum(b.weight) / 15.0 AS total_widerstreit";

constexpr auto STRAIN = R"(
    MATCH {}->(b:BasalEnd) WITH b.id AS pillar_id, b.weight AS weight, count(*) AS edges
    RETURN pillar_id, round(weight * edges / 15.0, 4) AS strain ORDER BY strain DESC, pillar_id)";

/// A failed verdict as the graph keeps it: the trace of a test, a full record or a pulse.
struct Failure {
  std::int64_t ts;
  double ie_score;
  std::string verdict;
  bool is_recorded;  ///< A trace or record, which wins over a pulse of its time stamp.
  bool is_trace;
};

/// One for each failed test, oldest first. A test writes its trace first, and then, by the program that ran it, a pulse
/// and a full record of the same verdict and score: those are the test's own and are not counted again. A record or
/// pulse that no trace stands for counts by itself.
std::vector<Failure> failed_tests(Connection& conn) {
  struct Table {
    const char* name;
    const char* is_trace;
    bool is_recorded;
  };
  std::vector<Failure> rows;
  for (const Table& table :
       {Table{"ManifoldPoint", "v.id STARTS WITH 'TRACE_'", true}, Table{"MetabolicPulse", "false", false}}) {
    for (const Row& row : conn.execute(fmt::format(FAILED_VERDICTS, table.name, table.is_trace))) {
      rows.push_back(
          {row.integer("ts"), row.number("ie_score"), row.text("verdict"), table.is_recorded, row.flag("is_trace")});
    }
  }
  std::ranges::stable_sort(rows, {}, &Failure::ts);
  std::vector<Failure> tests;
  const Failure* trace = nullptr;
  for (const Failure& row : rows) {
    if (row.is_trace) {
      trace = &row;
    } else if (trace && trace->verdict == row.verdict && trace->ie_score == row.ie_score) {
      continue;
    }
    tests.push_back(row);
  }
  return tests;
}

double standing_ie(Connection& conn) {
  // One failure for each time stamp, newest first. A recorded verdict is read before a pulse, and so wins over it.
  std::map<std::int64_t, double, std::greater<>> failures;
  std::vector<Failure> tests = failed_tests(conn);
  std::stable_partition(tests.begin(), tests.end(), [](const Failure& test) { return test.is_recorded; });
  for (const Failure& test : tests) {
    const double duty = test.verdict == name_of(Verdict::HARD_VETO) ? 1.0 : 0.5;
    failures.try_emplace(test.ts, test.ie_score * duty);
  }
  const auto now = static_cast<double>(_now_ms());
  double total = 0.0;
  for (const auto& [time, burden] : lists::first(failures, REMEMBERED_FAILURES)) {
    const double days = time == 0 ? 0.0 : std::max(0.0, (now - static_cast<double>(time)) / MS_PER_DAY);
    total += burden * std::exp(-DECAY_PER_DAY * days);
  }
  return number::round(total / 16.0, 4);
}

double total_of(const KuzuResult& rows, std::string_view column) {
  return rows.empty() ? 0.0 : rows.begin()->number(column);
}

}  // namespace

double calculate_system_ie(KuzuDriver& driver, std::optional<std::string_view> session_id) {
  if (!session_id) return std::min(1.0, standing_ie(driver.conn()));
  return std::min(1.0, total_of(driver.conn().execute(SHADOW_PENALTY, {{"sid", *session_id}}), "total_penalty") / 15.0);
}

double calculate_widerstreit(KuzuDriver& driver) {
  return std::min(1.0, number::round(total_of(driver.conn().execute(WIDERSTREIT), "total_widerstreit"), 4));
}

PillarStrain calculate_pillar_strain(KuzuDriver& driver, Track track) {
  const auto* source = track == Track::ORGANIZATION ? "()-[:HINDERS]" : "(:Project)-[:STRAINS|HINDERS]";
  PillarStrain strain;
  for (const Row& row : driver.conn().execute(fmt::format(STRAIN, source))) {
    if (const std::string id = row.text("pillar_id"); !id.empty()) strain[id] = row.number("strain");
  }
  return strain;
}

}  // namespace orrivane
