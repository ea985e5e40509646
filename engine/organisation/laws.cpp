/*
 * Records a law, asks the model which active Leaves conflict with it, and carries out a decision
 * on one Leaf at a time. The cascade itself changes nothing in the graph: it returns flags, and a
 * caller brings a flagged id back to apply_cascade_decision. The model's answer is checked against
 * the very rows that were put in its prompt. Writes that belong together run in one transaction,
 * with one timestamp for all of them.
 */
#include "engine/organisation/laws.h"

#include <stdexcept>

#include "engine/core/gateway.h"
#include "engine/core/ids.h"
#include "engine/core/manifold_upkeep.h"
#include "engine/core/model_output.h"
#include "engine/organisation/prompts.h"
#include "graph_store/upsert.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr double SUCCESSOR_WEIGHT = 0.8;

// Matches and never creates, so an id that names no point changes nothing and raises no error
// here.
constexpr auto MARK_RATIFIED = "MATCH (mp:ManifoldPoint {id: $id}) SET mp.is_ratified = true, mp.ratified_at = $now";

constexpr auto LAW_TEXT = "MATCH (l:RatifiedLaw {id: $id}) RETURN l.content AS content";

// A Project with no status counts as active, through the coalesce.
constexpr auto ACTIVE_LEAVES = R"(
    MATCH (p:Project) WHERE coalesce(p.status, 'ACTIVE') = 'ACTIVE'
    RETURN p.id AS id, p.name AS name, p.desc_text AS description, p.contributor AS contributor)";

constexpr auto LEAF =
    "MATCH (p:Project {id: $id}) RETURN p.id AS id, p.contributor AS contributor, p.attributed_by AS attributed_by";

constexpr auto BLOCK = "MATCH (p:Project {id: $id}) SET p.status = 'BLOCKED', p.blocked_at = $now";

// The edge is made only when both ends are found. With an unknown law the statement matches
// nothing, and the Leaf is still blocked by the statement before it.
constexpr auto CONSTRAIN = R"(
    MATCH (l:RatifiedLaw {id: $law_id}), (p:Project {id: $id}) CREATE (l)-[:CONSTRAINS {created_at: $now}]->(p))";

// An end id that matches no BasalEnd yields no row, so that edge is left out and the others are
// still made.
constexpr auto FURTHER = R"(
    MATCH (p:Project {id: $id}), (b:BasalEnd {id: $end_id})
    CREATE (p)-[:FURTHERS {weight: $weight, created_at: $now}]->(b))";

std::string name_of_leaf(const Row& leaf) { return text::or_else(leaf.text("name"), leaf.text("id")); }

// The id in brackets is what the model has to give back as node_id. A Leaf "P1" named "Garden" of
// "ada" with no description becomes "[P1] Garden (contributor: ada)".
std::string candidate_line(const Row& leaf) {
  std::string line = fmt::format("[{}] {}", leaf.text("id"), name_of_leaf(leaf));
  if (!leaf.text("description").empty()) line += " — " + text::first(leaf.text("description"), 120);
  if (!leaf.text("contributor").empty()) line += fmt::format(" (contributor: {})", leaf.text("contributor"));
  return line;
}

Json ask_for_conflicts(const std::string& law_text, const KuzuResult& leaves) {
  const std::string prompt = prompts::law_cascade.fill({
      {"law", law_text},
      {"projects", text::join(lists::map(leaves, candidate_line), "\n")},
  });
  const Json reply = call_llm(prompt, {.call_type_override = CallType::LIGHT, .max_tokens = 2000});
  Json conflicts = safe_atomic_parse(reply);
  // An empty array passes too: it is the valid answer that nothing conflicts. Anything that isn't
  // an array is treated as no answer and throws.
  if (conflicts.is_array()) return conflicts;
  console::line("[LAW CASCADE]: LLM parse failed — raw: {}", text::first(json::plain_text(reply), 200));
  throw CascadeNotAssessed();
}

// Takes only the id and the reason from the model; name and contributor come from the graph's own
// row. Of three entries with one unknown id, two flags remain. An empty list gives no flags, but a
// filled list from which nothing remains throws.
std::vector<CascadeFlag> flags_of(const Json& conflicts, const KuzuResult& leaves) {
  std::vector<CascadeFlag> flags;
  for (const Json& conflict : conflicts) {
    if (!conflict.is_object()) continue;
    const std::string id = json::text(conflict, "node_id");
    const auto leaf = std::ranges::find_if(leaves, [&](const Row& row) { return row.text("id") == id; });
    if (leaf == leaves.end()) {
      console::line("[LAW CASCADE]: LLM returned unknown node_id '{}' — skipped.", id);
      continue;
    }
    flags.push_back({.node_id = id,
                     .name = name_of_leaf(*leaf),
                     .contributor = leaf->text("contributor"),
                     .reason = json::text(conflict, "reason")});
  }
  // A list that names no Leaf of the graph says nothing of the law: it is no cascade that constrains nothing.
  if (flags.empty() && !conflicts.empty()) throw CascadeNotAssessed();
  return flags;
}

// Two separate statements, which hold together only because the caller runs them inside a
// transaction.
void retire(Connection& conn, std::string_view leaf_id, std::string_view law_id, std::int64_t now) {
  conn.execute(BLOCK, {{"id", leaf_id}, {"now", now}});
  conn.execute(CONSTRAIN, {{"law_id", law_id}, {"id", leaf_id}, {"now", now}});
}

// Puts a new active Leaf in place of the retired one, with the same contributor and attribution,
// so it still belongs to the same member. It must run in the caller's transaction, so that a
// refused edge also undoes the node.
std::string add_successor(Connection& conn, const Row& retired, std::string_view law_id,
                          const CascadeTransform& transform, std::int64_t now) {
  std::string id = random_id("PROJ_", 12);
  upsert_node(conn, "Project", id,
              {{"name", transform.name},
               {"desc_text", text::or_else(transform.desc, transform.name)},
               {"status", "ACTIVE"},
               {"contributor", retired.text("contributor")},
               {"attributed_by", retired["attributed_by"]},
               {"weight", SUCCESSOR_WEIGHT},
               {"patch", false},
               {"created_at", now},
               {"updated_at", now}});
  // Runs after the node is written, since the edge starts from it. It points from the successor
  // back to the Leaf that it replaces and names the law that caused the change.
  upsert_rel(conn, "Project", id, "DERIVED_FROM", "Project", retired.text("id"),
             {{"law_id", law_id}, {"created_at", now}});
  for (const std::string& end_id : transform.boughs) {
    conn.execute(FURTHER, {{"id", id}, {"end_id", end_id}, {"weight", SUCCESSOR_WEIGHT}, {"now", now}});
  }
  return id;
}

}  // namespace

std::string create_ratified_law(KuzuDriver& driver, std::string_view law_text, std::string_view proposer_id,
                                std::string_view context_id, std::string_view manifold_point_id) {
  Connection& conn = driver.conn();
  std::string id = random_id("LAW_", 16);
  const std::int64_t now = _now_ms();
  // The law and the mark on its point are written together, so that no point is marked as ratified
  // by a law that was not stored.
  conn.transaction([&] {
    upsert_node(
        conn, "RatifiedLaw", id,
        {{"content", law_text}, {"proposer_id", proposer_id}, {"context_id", context_id}, {"ratified_at", now}});
    if (!manifold_point_id.empty()) conn.execute(MARK_RATIFIED, {{"id", manifold_point_id}, {"now", now}});
  });
  console::line("[LAW CASCADE]: RatifiedLaw created — {}", id);
  return id;
}

std::vector<CascadeFlag> run_law_cascade(KuzuDriver& driver, std::string_view law_id) {
  const std::optional<Row> law = driver.conn().execute(LAW_TEXT, {{"id", law_id}}).single();
  if (!law) {
    console::line("[LAW CASCADE]: Law {} not found.", law_id);
    return {};
  }
  const KuzuResult leaves = driver.conn().execute(ACTIVE_LEAVES);
  // Returns before the model is asked, since there would be nothing to list in the prompt.
  if (leaves.empty()) {
    console::line("[LAW CASCADE]: No active ends in graph — cascade is a no-op.");
    return {};
  }
  // The same rows fill the prompt and check the reply. A second query could differ from what the
  // model saw.
  std::vector<CascadeFlag> flags = flags_of(ask_for_conflicts(law->text("content"), leaves), leaves);
  console::line("[LAW CASCADE]: {} end(s) flagged as potentially affected.", flags.size());
  return flags;
}

void to_json(Json& out, const CascadeDecisionResult& result) {
  out = result.ok ? Json{{"ok", true}, {"new_node_id", result.new_node_id}}
                  : Json{{"ok", false}, {"error", result.error}};
}

std::optional<CascadeDecision> cascade_decision_named(std::string_view word) {
  // Lower case and stripping come before the lookup, so " Retire " is read as "retire".
  return named<CascadeDecision>(text::strip(text::lower(word)));
}

CascadeDecisionResult apply_cascade_decision(KuzuDriver& driver, std::string_view node_id, std::string_view decision,
                                             std::string_view law_id, const CascadeTransform& transform) {
  const std::optional<CascadeDecision> decided = cascade_decision_named(decision);
  if (!decided) return {.error = fmt::format("Unknown decision '{}'", text::strip(text::lower(decision)))};

  Connection& conn = driver.conn();
  // Held from the look-up to the return, so the row that is checked here is the one that the
  // transaction works on, and the recalculation falls under the same hold.
  const auto held = conn.lock();
  const std::optional<Row> leaf = conn.execute(LEAF, {{"id", node_id}}).single();
  if (!leaf) return {.error = fmt::format("Node '{}' not found as Project", node_id)};
  // Comes after the look-up, so even a decision to keep is refused for an unknown node. Nothing is
  // written: the note is only a line on the console.
  if (decided == CascadeDecision::KEEP) {
    console::line("[CASCADE KEEP]: {} — constraint noted, end remains ACTIVE.", node_id);
    return {.ok = true};
  }
  // Checked before the transaction opens, so that a refusal leaves the Leaf active.
  if (decided == CascadeDecision::TRANSFORM && transform.name.empty()) {
    return {.error = "transform_name is required for TRANSFORM decision"};
  }

  // The Leaf is blocked only together with its tie to the law and, in a transform, the successor in its place.
  const std::int64_t now = _now_ms();
  // Declared outside the transaction because the id made inside it is needed for the message and
  // the result.
  std::string successor;
  conn.transaction([&] {
    retire(conn, node_id, law_id, now);
    if (decided == CascadeDecision::TRANSFORM) successor = add_successor(conn, *leaf, law_id, transform, now);
  });
  // Runs once the transaction is over, so that it works from the blocked Leaf and any successor. A
  // keep never gets here, as it changes nothing to recalculate.
  recalculate_holarchic_geometry(driver);
  if (decided == CascadeDecision::RETIRE) {
    console::line("[CASCADE RETIRE]: {} → BLOCKED. CONSTRAINS edge from {} created.", node_id, law_id);
    return {.ok = true};
  }
  console::line("[CASCADE TRANSFORM]: {} → BLOCKED; new node {} ('{}') created.", node_id, successor, transform.name);
  return {.ok = true, .new_node_id = successor};
}

}  // namespace orrivane
