#include "vantage_engine/ends_report.h"

#include <set>

#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto SERVED_ENDS = R"(
    MATCH (p:Project)-[f:FURTHERS]->(e:BasalEnd) WHERE $contributor = '' OR p.contributor = $contributor
    RETURN p.name AS name, p.desc_text AS description, p.contributor AS contributor, p.concern AS is_concern,
           e.id AS pillar, f.weight AS edge_weight
    ORDER BY e.id, f.weight DESC)";

}  // namespace

EndsReport get_ends_report(KuzuDriver& driver, std::string_view contributor) {
  KuzuResult edges;
  guarded("[ENDS QUERY ERROR]: ", [&] { edges = driver.conn().execute(SERVED_ENDS, {{"contributor", contributor}}); });

  EndsReport report;
  std::set<GraphValue> names;
  for (const Row& edge : edges) {
    names.insert(edge["name"]);
    report.pillars[edge.text("pillar")].push_back({
        .name = text::or_else(edge.text("name"), "Unnamed"),
        .description = text::first(edge.text("description"), 80),
        .edge_weight = edge.number("edge_weight"),
        .contributor = edge.text("contributor"),
        .is_concern = edge.flag("is_concern"),
    });
  }
  // The database puts an edge without a weight first.
  for (auto& [id, items] : report.pillars)
    std::ranges::stable_sort(items, std::greater{}, &EndsReportItem::edge_weight);
  report.total_nodes = names.size();
  return report;
}

}  // namespace orrivane
