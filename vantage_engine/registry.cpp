/*
 * Reads the newest points that carry a maxim from the graph, keeps one per test and turns each
 * into a RegistryEntry. The query sorts newest first, and the result keeps that order.
 */
#include "vantage_engine/registry.h"

#include "engine/briefs/verdict_history.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::size_t REGISTRY_SIZE = 50;

// On equal times a point whose id starts with TRACE_ comes after the others, since false sorts
// before true. A point without a time gets 0 and so comes last.
constexpr auto NEWEST_POINTS = R"(
    MATCH (p:ManifoldPoint) WHERE p.maxim IS NOT NULL AND ($contributor = '' OR p.contributor = $contributor)
    RETURN p.maxim AS maxim, p.formal_maxim AS formal_maxim, p.status AS status, p.verdict AS verdict,
           p.ie_score AS ie_score, p.perspectival_ie AS perspectival_ie, p.contributor AS contributor,
           p.perspectival_breakdown AS breakdown, coalesce(p.timestamp_ms, 0) AS ts,
           p.id STARTS WITH 'TRACE_' AS is_trace
    ORDER BY ts DESC, is_trace LIMIT {})";

RegistryEntry entry_of(const Row& point) {
  return {
      .maxim = text::or_else(point.text("maxim"), point.text("formal_maxim")),
      .verdict = point.text("status"),
      .ie_score = point.number("ie_score"),
      .perspectival_ie = json::as_number(point["perspectival_ie"]),
      .contributor = point.text("contributor"),
      .ts = point.integer("ts"),
      .breakdown = point.text("breakdown"),
  };
}

}  // namespace

std::vector<RegistryEntry> get_maxim_registry(KuzuDriver& driver, std::string_view contributor) {
  KuzuResult points;
  guarded("[REGISTRY ERROR]: ", [&] {
    // Reads 100 rows to fill 50 entries, because several points of one test are reduced to one
    // afterwards.
    points = driver.conn().execute(fmt::format(NEWEST_POINTS, 2 * REGISTRY_SIZE), {{"contributor", contributor}});
  });
  return lists::map(one_point_per_test(points, REGISTRY_SIZE), entry_of);
}

}  // namespace orrivane
