/*
 * Offers a model three fixed read queries over the person's graph. The executor picks a tool by
 * name, the tool runs its queries through one helper and shapes the rows into JSON text, and a
 * failure on the way becomes text as well. Nothing is cached, so each call reads the graph as it
 * stands.
 */
#include "engine/decide/graph_tools.h"

#include <map>

#include "engine/core/ends.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Keeps each description short, since one answer can carry many commitments.
constexpr std::size_t DESC_LENGTH = 80;

// A project without a status counts as active, here and in the other project queries. Ordering
// before the limit makes the cut repeatable: the first 15 by name.
constexpr std::string_view ALL_COMMITMENTS_LEAVES =
    "MATCH (p:Project) WHERE coalesce(p.status,'ACTIVE')='ACTIVE' RETURN p.name AS name, p.desc_text AS desc_val "
    "ORDER BY p.name LIMIT 15";
constexpr std::string_view ALL_COMMITMENTS_BRANCHES =
    "MATCH (b:PersonalEnd) RETURN b.name AS name, b.desc_text AS desc_val ORDER BY b.name LIMIT 10";
// Has no limit, unlike the query for the leaves, so it can return wiring for projects beyond the
// first 15. Those rows are never looked up.
constexpr std::string_view ALL_COMMITMENTS_WIRING =
    "MATCH (p:Project)-[:FURTHERS]->(b:BasalEnd) WHERE coalesce(p.status,'ACTIVE')='ACTIVE' "
    "RETURN p.name AS leaf, b.id AS bough ORDER BY p.name, b.id";
// Also without a limit: asking about one Bough can show commitments that the general list cut off.
constexpr std::string_view BOUGH_LEAVES =
    "MATCH (p:Project)-[:FURTHERS]->(b:BasalEnd) WHERE b.id = $bid AND coalesce(p.status,'ACTIVE')='ACTIVE' "
    "RETURN p.name AS name, p.desc_text AS desc_val ORDER BY p.name";
constexpr std::string_view BOUGH_BRANCHES =
    "MATCH (pe:PersonalEnd)-[:FURTHERS]->(b:BasalEnd) WHERE b.id = $bid RETURN pe.name AS name, pe.desc_text AS "
    "desc_val ORDER BY pe.name";
// The limit counts pairs, not projects: one that hinders three Boughs uses three of the 12 rows.
constexpr std::string_view TENSIONS =
    "MATCH (a:Project)-[:HINDERS]->(b:BasalEnd) WHERE coalesce(a.status,'ACTIVE')='ACTIVE' "
    "RETURN a.name AS src, b.id AS target ORDER BY a.name LIMIT 12";

// Shared by all lists of commitments, so leaves and branches have the same two fields. The text is
// stripped before it is cut, so leading blanks don't use up the length.
Json commitment(const Row& row) {
  return {{"name", text::strip(row.text("name"))},
          {"desc", text::first(text::strip(row.text("desc_val")), DESC_LENGTH)}};
}

// The single way to the graph for all tools. The null test turns a missing graph into an exception
// that the executor reports as a query error.
KuzuResult query(KuzuDriver* driver, std::string_view cypher, const Params& params = {}) {
  if (!driver) throw GraphError("no graph is open");
  return driver->conn().execute(cypher, params);
}

std::string _tool_get_all_commitments(KuzuDriver* driver, const Json&) {
  const KuzuResult leaves = query(driver, ALL_COMMITMENTS_LEAVES);
  const KuzuResult branches = query(driver, ALL_COMMITMENTS_BRANCHES);
  // Labels by project name, gathered first so that each leaf is completed with one lookup instead
  // of a query of its own. The key is stripped just as commitment strips the name; otherwise a
  // name with outer blanks would find no wiring.
  std::map<std::string, Json> wired_to;
  for (const Row& row : query(driver, ALL_COMMITMENTS_WIRING)) {
    Json& labels = wired_to[text::strip(row.text("leaf"))];
    if (labels.is_null()) labels = Json::array();
    labels.push_back(bough_label(row.text("bough")));
  }
  Json result = {{"leaves", Json::array()}, {"branches", Json::array()}};
  for (const Row& row : leaves) {
    Json leaf = commitment(row);
    const auto wiring = wired_to.find(leaf["name"].get<std::string>());
    // A leaf without wiring gets an empty list, so the field is there for every leaf.
    leaf["wired_to"] = wiring == wired_to.end() ? Json::array() : wiring->second;
    result["leaves"].push_back(std::move(leaf));
  }
  for (const Row& row : branches) result["branches"].push_back(commitment(row));
  return json::spaced(result);
}

std::string _tool_get_bough_commitments(KuzuDriver* driver, const Json& arguments) {
  // The model's spelling is forgiven: " bough_care " becomes "BOUGH_CARE", which the exact
  // comparison in the queries needs.
  const std::string bough_id = text::upper(text::strip(json::text(arguments, "bough_id")));
  // Tests only the prefix. An id that has it but belongs to no end matches no rows. The id reaches
  // the query as a parameter and is never spliced into its text.
  if (!bough_id.starts_with("BOUGH_")) return json::spaced({{"error", "Invalid bough_id"}});
  const Params params{{"bid", bough_id}};
  Json result = {{"bough", bough_label(bough_id)}, {"leaves", Json::array()}, {"branches", Json::array()}};
  for (const Row& row : query(driver, BOUGH_LEAVES, params)) result["leaves"].push_back(commitment(row));
  for (const Row& row : query(driver, BOUGH_BRANCHES, params)) result["branches"].push_back(commitment(row));
  return json::spaced(result);
}

std::string _tool_get_tensions(KuzuDriver* driver, const Json&) {
  Json tensions = Json::array();
  for (const Row& row : query(driver, TENSIONS)) {
    const std::string source = row.text("src");
    const std::string target = row.text("target");
    // A row that lacks either side says nothing about a tension and is dropped.
    if (!source.empty() && !target.empty())
      tensions.push_back({{"commitment", source}, {"hinders", bough_label(target)}});
  }
  return json::spaced({{"tensions", tensions}});
}

}  // namespace

DecideGraphTools decide_graph_tools(KuzuDriver* driver) {
  return {
      .specs =
          {
              {.name = "get_all_commitments",
               .description = "Returns all active Leaves (Projects) and Branches (PersonalEnds) from the person's "
                              "graph, including which Boughs each Leaf is wired to. Call this first to orient "
                              "yourself to this person's tree."},
              {.name = "get_bough_commitments",
               .description = "Returns the Leaves and Branches wired to a specific domain of practice. Use this to "
                              "understand what concrete commitments are at stake in a given domain before rating how "
                              "each option affects it.",
               .parameters = {{"bough_id",
                               "The Bough to query. One of: BOUGH_VITALITY, BOUGH_POLITEIA, BOUGH_CHARACTER, "
                               "BOUGH_DIALECTIC, BOUGH_CARE, BOUGH_MASTERY, BOUGH_AESTHETICS, BOUGH_UNDERSTANDING"}}},
              {.name = "get_existing_tensions",
               .description = "Returns existing HINDERS relationships — commitments that already structurally oppose "
                              "one or more domains. Provides background on tensions the person is already living "
                              "inside."},
          },
      .tool_executor = [driver](const std::string& name, const Json& arguments) -> std::string {
        using Tool = std::string (*)(KuzuDriver*, const Json&);
        // Stays null when no name matches, which the test below answers before the graph is
        // touched.
        Tool tool = nullptr;
        if (name == "get_all_commitments") tool = _tool_get_all_commitments;
        if (name == "get_bough_commitments") tool = _tool_get_bough_commitments;
        if (name == "get_existing_tensions") tool = _tool_get_tensions;
        if (!tool) return "[unknown tool: " + name + "]";
        // The tools themselves don't catch, so this is where a failed query turns into an answer
        // the model can read.
        try {
          return tool(driver, arguments);
        } catch (const std::exception& error) {
          return fmt::format("[query error: {}]", error.what());
        }
      },
  };
}

}  // namespace orrivane
