/*
 * Stores a judged maxim as a ManifoldPoint tied to its Person by a TRACE relation, and reads back
 * the depth of the newest one. The depth links successive traces: a trial carries the last one,
 * and the write stores it plus one. It must therefore be read before the trial's own trace is
 * written.
 */
#include "engine/core/ids.h"
#include "engine/moral_test/trial.h"
#include "graph_store/upsert.h"
#include "support/crypto.h"
#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t CONTEXT_KEPT = 300;

// A trace without a timestamp counts as time 0, so it sorts behind the dated ones instead of
// wherever nulls would fall.
constexpr auto NEWEST_TRACE = R"(
    MATCH (:Person {id: $person})-[:TRACE]->(m:ManifoldPoint)
    RETURN m.depth AS last_depth ORDER BY coalesce(m.timestamp_ms, 0) DESC LIMIT 1)";

Params trace_properties(const Trial& trial, const JudgmentData& judgment) {
  const ImpactVector impacts =
      judgment.findings ? impact_list_to_vector(judgment.findings->impact_list) : ImpactVector{};
  Params properties{
      {"timestamp_ms", _now_ms()},
      {"depth", trial.depth + 1},
      {"formal_maxim", judgment.formal_maxim},
      {"input_text", text::last(trial.full_context, CONTEXT_KEPT)},
      {"response_text", judgment.voice_response},
      {"impact_vector", json::spaced(impacts)},
      {"impact_detail", json::spaced({{"transduction_status", judgment.transduction_status}})},
      {"verdict", "PENDING"},
      {"status", "PENDING"},
  };
  // Without a score the property is left out, so that an unscored trace can't pass for one that
  // scored 0.
  if (judgment.ie_score) properties["ie_score"] = *judgment.ie_score;
  return properties;
}

}  // namespace

std::int64_t last_trace_depth(KuzuDriver& driver) {
  const std::optional<Row> newest = driver.conn().execute(NEWEST_TRACE, {{"person", PERSON_ID}}).single();
  return newest ? newest->integer("last_depth") : 0;
}

std::string write_trace(const Trial& trial, const JudgmentData& judgment) {
  // The random part keeps apart two traces made in the same millisecond.
  std::string id = fmt::format("TRACE_{}_{}", _now_ms(), crypto::random_hex(6));
  Connection& conn = trial.driver.conn();
  const auto write = [&] {
    // The relation needs both of its nodes, so they are upserted before it.
    upsert_node(conn, "Person", PERSON_ID, {});
    upsert_node(conn, "ManifoldPoint", id, trace_properties(trial, judgment));
    upsert_rel(conn, "Person", PERSON_ID, "TRACE", "ManifoldPoint", id);
  };
  if (!guarded("[GRAPH TRACE ERROR]: ", [&] { conn.transaction(write); })) return "";
  console::line("[*] OBSERVATION DECK: Trace {} committed.", id);
  return id;
}

}  // namespace orrivane
