/*
 * Gathers the names and descriptions of a graph's ends as comparable texts, then ranks them by
 * meaning against a candidate's text, which should also come from `comparison_text` so that like
 * is measured with like.
 */
#include "engine/graph_building/duplicates.h"

#include "engine/briefs/graph_search.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {

std::string comparison_text(std::string_view name, std::string_view description) {
  return text::strip(fmt::format("{} {}", name, description));
}

std::vector<DedupEntry> _e2_fetch_existing_for_dedup(KuzuDriver& driver) {
  std::vector<DedupEntry> entries;
  try {
    for (const std::string_view table : {"PersonalEnd", "Project"}) {
      // A Cypher parameter can't stand for a label, so the table name is formatted in; it comes
      // only from the list above.
      const std::string query = fmt::format(
          "MATCH (p:{}) WHERE p.id <> '' RETURN p.id AS id, p.name AS name, p.desc_text AS desc_text", table);
      for (const Row& row : driver.conn().execute(query)) {
        entries.push_back({row.text("id"), comparison_text(row.text("name"), row.text("desc_text"))});
      }
    }
  } catch (const GraphError&) {
    // An end that can't be read blocks nothing.
  }
  return entries;
}

DuplicateCheck _e2_is_duplicate(const std::string& candidate_text, const std::vector<DedupEntry>& existing,
                                double threshold) {
  const std::vector<Closeness> ranked = rank_by_meaning(candidate_text, lists::map(existing, &DedupEntry::text));
  if (ranked.empty()) return {};
  const Closeness& closest = ranked.front();
  // A similarity equal to the threshold counts as a duplicate. With 0.82, a closest entry at 0.80
  // gives its similarity but no id.
  if (closest.similarity < threshold) return {.similarity = closest.similarity};
  return {existing[closest.index].id, closest.similarity};
}

}  // namespace orrivane
