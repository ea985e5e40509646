#include "vantage_engine/ends_report.h"

#include <map>
#include <set>
#include <vector>

#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {
namespace {

// A Leaf serves the Bough that it furthers, directly or through one of its Branches: a graph that was built in the
// browser holds its Leaves under Branches. A Leaf that serves one end in several ways is listed once, by its strongest
// edge.
constexpr auto SERVED_ENDS = R"(
    MATCH (p:Project)-[f:FURTHERS]->(e:BasalEnd) WHERE $contributor = '' OR p.contributor = $contributor
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, p.contributor AS contributor,
           p.concern AS is_concern, e.id AS pillar, f.weight AS edge_weight
    UNION ALL
    MATCH (p:Project)-[f:FURTHERS]->(:PersonalEnd)-[:FURTHERS]->(e:BasalEnd)
    WHERE $contributor = '' OR p.contributor = $contributor
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, p.contributor AS contributor,
           p.concern AS is_concern, e.id AS pillar, f.weight AS edge_weight)";

/// Each Leaf once under each end, by its strongest edge there; the ends in order of their ids.
std::vector<Row> strongest_edges(const KuzuResult& edges) {
  std::vector<Row> kept;
  std::map<std::pair<std::string, std::string>, std::size_t> at;
  for (const Row& edge : edges) {
    const auto [found, fresh] = at.try_emplace({edge.text("id"), edge.text("pillar")}, kept.size());
    if (fresh) {
      kept.push_back(edge);
    } else if (edge.number("edge_weight") > kept[found->second].number("edge_weight")) {
      kept[found->second] = edge;
    }
  }
  std::ranges::stable_sort(kept, std::less{}, [](const Row& edge) { return edge.text("pillar"); });
  return kept;
}

}  // namespace

EndsReport get_ends_report(KuzuDriver& driver, std::string_view contributor) {
  KuzuResult edges;
  guarded("[ENDS QUERY ERROR]: ", [&] { edges = driver.conn().execute(SERVED_ENDS, {{"contributor", contributor}}); });

  EndsReport report;
  std::set<GraphValue> names;
  for (const Row& edge : strongest_edges(edges)) {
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
