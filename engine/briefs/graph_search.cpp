/*
 * Answers a search over a person's ends by comparing vectors of meaning, with the answer as JSON
 * text. The two public queries differ only in the Scope that they hand to `search`, which reads
 * the rows, ranks their texts through `rank_by_meaning` and turns the closest rows into matches.
 * Positions tie these steps together: an index in the ranking points into the rows, so the rows
 * must keep their order from the read to the answer. A failed read counts as no rows, while an
 * error from the embedding model reaches the caller.
 */
#include "engine/briefs/graph_search.h"

#include "embedding/embedding.h"
#include "engine/core/ends.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// A Branch that furthers two Boughs comes back as two rows, one for each Bough, and can so fill
// two places among the matches.
constexpr auto BRANCHES = R"(
    MATCH (b:PersonalEnd)-[:FURTHERS]->(bough:BasalEnd) WHERE bough.id STARTS WITH 'BOUGH_'
    RETURN b.id AS id, 'Branch' AS kind, b.name AS name, b.desc_text AS desc_text, bough.id AS bough_id)";

// A Leaf without a status counts as active. The `bough_id` column is there so that `live_match`
// can read these rows and those of BRANCHES alike.
constexpr auto LIVE_LEAVES = R"(
    MATCH (p:Project) WHERE coalesce(p.status,'ACTIVE')='ACTIVE'
    RETURN p.id AS id, 'Project' AS kind, p.name AS name, p.desc_text AS desc_text, '' AS bough_id)";

constexpr auto PAST_LEAVES = R"(
    MATCH (p:Project) WHERE p.status IN ['COMPLETED', 'RELEASED', 'ABANDONED']
    RETURN p.name AS name, p.desc_text AS desc_text, p.status AS status, p.completed_at AS completed_at,
           p.released_at AS released_at)";

/// What one search looks through, and how it answers.
struct Scope {
  std::vector<std::string_view> reads;
  Json (*match_of)(const Row&);
  std::string_view nothing_to_search;
  std::string_view nothing_found;
};

std::string name_in(const Row& row) { return text::strip(row.text("name")); }
std::string description_in(const Row& row) { return text::strip(row.text("desc_text")); }
// The last strip takes off the space that a missing description leaves: the name "Run" alone gives
// "Run.".
std::string searched_text(const Row& row) { return text::strip(name_in(row) + ". " + description_in(row)); }

Json live_match(const Row& row) {
  return {{"id", row.text("id")},
          {"kind", row.text("kind")},
          {"name", name_in(row)},
          {"desc", description_in(row)},
          {"bough", bough_label(row.text("bough_id"))}};
}

/// The phrase for an ended Leaf. It tells that the pursuit stopped, never that stopping was a failure.
std::string_view _gloss_status(std::string_view status) {
  return status == "COMPLETED" ? "completed" : "released (no longer being pursued)";
}

// A completion time wins over a release time, and zero counts as no time. With `completed_at` 0
// and `released_at` 1'700'000'000'000 the month is "2023-11".
std::string month_ended(const Row& row) {
  const std::int64_t completed = row.integer("completed_at");
  const std::chrono::milliseconds ended(completed != 0 ? completed : row.integer("released_at"));
  return ended.count() == 0 ? "" : clock::format_local("%Y-%m", clock::Time(ended));
}

Json past_match(const Row& row) {
  return {{"name", name_in(row)},
          {"desc", description_in(row)},
          {"status", _gloss_status(row.text("status"))},
          {"when", month_ended(row)}};
}

std::vector<Row> named_ends(Connection& conn, const Scope& scope) {
  std::vector<Row> ends;
  for (const std::string_view read : scope.reads) {
    try {
      for (Row& row : conn.execute(read).data()) {
        if (!name_in(row).empty()) ends.push_back(std::move(row));
      }
    } catch (const GraphError&) {
      // A search is best effort: the other read may still find something.
    }
  }
  return ends;
}

std::string no_matches(std::string_view note) { return json::spaced({{"matches", Json::array()}, {"note", note}}); }

// Emptiness is tested before the query, so a blank query on an empty graph gets the note about the
// graph. A null driver is answered like a graph without ends.
std::string search(const Scope& scope, KuzuDriver* driver, std::string_view query, const SearchLimits& limits) {
  const std::vector<Row> ends = driver ? named_ends(driver->conn(), scope) : std::vector<Row>{};
  if (ends.empty()) return no_matches(scope.nothing_to_search);

  std::vector<Closeness> ranked;
  if (!text::is_blank(query)) ranked = rank_by_meaning(text::strip(query), lists::map(ends, searched_text));
  if (ranked.empty()) return no_matches("Empty query.");

  Json matches = Json::array();
  // The ranking is cut to `top_k` first and the floor applied after. Similarities of 0.6, 0.3 and
  // 0.1 with the default limits leave two matches.
  for (const auto& [index, similarity] : lists::first(ranked, limits.top_k)) {
    if (similarity >= limits.floor) matches.push_back(scope.match_of(ends[index]));
  }
  return matches.empty() ? no_matches(scope.nothing_found) : json::spaced({{"matches", matches}});
}

}  // namespace

std::string _query_graph_semantic(KuzuDriver* driver, std::string_view query, const SearchLimits& limits) {
  return search({{BRANCHES, LIVE_LEAVES}, live_match, "Graph is empty.", "No matches found in the graph for that."},
                driver, query, limits);
}

std::string _query_past_ends(KuzuDriver* driver, std::string_view query, const SearchLimits& limits) {
  return search(
      {{PAST_LEAVES}, past_match, "No completed or released ends in the graph yet.", "No matches found for that."},
      driver, query, limits);
}

std::vector<Closeness> rank_by_meaning(std::string_view query, const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  const EmbeddingModel model = embedding_model();
  const Embedding wanted = model.encode(query);
  // A zero vector has no direction, so no cosine with it would mean anything.
  if (std::ranges::all_of(wanted, [](float value) { return value == 0.0F; })) return {};

  std::vector<Closeness> ranked;
  // `ranked.size()` is read before the push, so the first vector gets index 0 and the next 1: the
  // position of its text.
  for (const Embedding& vector : model.encode(texts)) ranked.push_back({ranked.size(), cosine(wanted, vector)});
  std::ranges::stable_sort(ranked, std::greater{}, &Closeness::similarity);
  return ranked;
}

}  // namespace orrivane
