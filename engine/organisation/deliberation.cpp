/*
 * Keeps a deliberation as a graph: a context node, a CONSIDERS edge to each option with the
 * verdict given there, and a CHOOSES edge to a decision. A context starts open, its first
 * permitted link makes it partly cleared, and closing it adds the decision. The functions keep
 * nothing in memory and meet only through the context's id and the stored rows, so each looks the
 * context up again. For the writes to an existing context, an empty result is the sign that a node
 * was missing.
 */
#include "engine/organisation/deliberation.h"

#include "engine/core/ids.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr auto OPEN = R"(
    CREATE (:DeliberationContext {
      id: $cid, problem_statement: $problem, state: 'open', orrivane_mode: $mode, created_at: $now, closed_at: 0}))";

// If either node is missing, the MATCH has no rows, so nothing is created and nothing returned.
// CREATE adds an edge even where one exists: linking a point twice makes two, and both are
// counted.
constexpr auto LINK = R"(
    MATCH (ctx:DeliberationContext {id: $cid}), (mp:ManifoldPoint {id: $mid})
    CREATE (ctx)-[:CONSIDERS {verdict: $verdict, created_at: $now}]->(mp) RETURN ctx.id AS id)";

// The condition on the state keeps a late permitted link from reopening a closed context.
constexpr auto CLEAR_PARTLY =
    "MATCH (ctx:DeliberationContext {id: $cid}) WHERE ctx.state = 'open' SET ctx.state = 'partially_cleared'";

// Filters on the link's verdict but returns the point's. Links made in the same millisecond share
// created_at, so the edge's offset settles their order.
constexpr auto PERMITTED_OPTIONS = R"(
    MATCH (:DeliberationContext {id: $cid})-[c:CONSIDERS]->(mp:ManifoldPoint) WHERE c.verdict = 'PERMITTED'
    RETURN mp.id AS id, mp.formal_maxim AS maxim, mp.verdict AS verdict, c.created_at AS created_at
    ORDER BY created_at, offset(id(c)))";

// One statement sets the state and creates the decision, so neither exists without the other. The
// state isn't checked: closing again adds a second decision and moves closed_at.
constexpr auto CLOSE = R"(
    MATCH (ctx:DeliberationContext {id: $cid}) SET ctx.state = 'closed', ctx.closed_at = $now
    CREATE (ctx)-[:CHOOSES {created_at: $now}]->
           (:Decision {id: $did, chosen_option_text: $chosen, rationale: $rationale, context_id: $cid, decided_at: $now})
    RETURN ctx.id AS id)";

constexpr auto CONTEXT =
    "MATCH (ctx:DeliberationContext {id: $cid}) RETURN ctx.state AS state, ctx.problem_statement AS problem";

constexpr auto LINK_VERDICTS =
    "MATCH (:DeliberationContext {id: $cid})-[c:CONSIDERS]->(:ManifoldPoint) RETURN c.verdict AS verdict";

// A context closed more than once has several decisions, and the last one made is reported.
constexpr auto LATEST_DECISION = R"(
    MATCH (:DeliberationContext {id: $cid})-[:CHOOSES]->(d:Decision)
    RETURN d.id AS id ORDER BY d.decided_at DESC LIMIT 1)";

}  // namespace

std::string create_deliberation_context(KuzuDriver& driver, std::string_view problem_statement,
                                        std::string_view orrivane_mode) {
  std::string id = random_id("CTX_", 16);
  driver.conn().execute(OPEN,
                        {{"cid", id}, {"problem", problem_statement}, {"mode", orrivane_mode}, {"now", _now_ms()}});
  console::line("[DELIBERATION]: Context opened — {}", id);
  return id;
}

bool link_option_to_context(KuzuDriver& driver, std::string_view context_id, std::string_view manifold_point_id,
                            std::string_view verdict) {
  // The names are upper case and the word is stored as written here, so "permitted" becomes
  // PERMITTED before the lookup and the later comparisons.
  const std::string word = text::upper(verdict);
  const std::optional<ContextVerdict> known = named<ContextVerdict>(word);
  if (!known) {
    console::line("[DELIBERATION]: Invalid verdict '{}' — must be PERMITTED or VETOED.", word);
    return false;
  }

  Connection& conn = driver.conn();
  const Params link{{"cid", context_id}, {"mid", manifold_point_id}, {"verdict", word}, {"now", _now_ms()}};
  bool linked = false;
  // The link and the change of state go in together, so a permitted option can't be stored while
  // its context stays open.
  conn.transaction([&] {
    linked = !conn.execute(LINK, link).empty();
    if (linked && known == ContextVerdict::PERMITTED) conn.execute(CLEAR_PARTLY, {{"cid", context_id}});
  });
  if (linked) {
    console::line("[DELIBERATION]: Option {} linked → {}", manifold_point_id, word);
  } else {
    console::line("[DELIBERATION]: Option {} not linked — it or context {} is missing.", manifold_point_id, context_id);
  }
  return linked;
}

std::vector<PermittedOption> get_permitted_options(KuzuDriver& driver, std::string_view context_id) {
  return lists::map(driver.conn().execute(PERMITTED_OPTIONS, {{"cid", context_id}}), [](const Row& row) {
    return PermittedOption{row.text("id"), row.text("maxim"), row.text("verdict"), row.integer("created_at")};
  });
}

std::string close_deliberation_context(KuzuDriver& driver, std::string_view context_id,
                                       std::string_view chosen_option_text, std::string_view rationale) {
  std::string id = random_id("DEC_", 16);
  const Params decision{
      {"cid", context_id}, {"did", id}, {"chosen", chosen_option_text}, {"rationale", rationale}, {"now", _now_ms()}};
  // No row means that the MATCH found no context, so no decision was created and the id made above
  // is dropped.
  if (driver.conn().execute(CLOSE, decision).empty()) throw UnknownContext(context_id);
  console::line("[DELIBERATION]: Context {} closed → Decision {}", context_id, id);
  return id;
}

void to_json(Json& out, const DeliberationContextSummary& summary) {
  // The error decides the form, so a failed lookup can't be mistaken for an open context with no
  // options, which is what the default fields would show.
  if (!summary.error.empty()) {
    out = {{"error", summary.error}};
    return;
  }
  out = {{"context_id", summary.context_id},
         {"state", summary.state},
         {"problem_statement", summary.problem_statement},
         {"permitted_count", summary.permitted_count},
         {"vetoed_count", summary.vetoed_count},
         {"decision_id", summary.decision_id}};
}

DeliberationContextSummary get_deliberation_context_state(KuzuDriver& driver, std::string_view context_id) {
  Connection& conn = driver.conn();
  // Three queries make up the summary. The lock keeps them together, so that another holder of it
  // can't add a link or a decision between the counts and the state.
  const auto held = conn.lock();
  const Params key{{"cid", context_id}};
  const std::optional<Row> context = conn.execute(CONTEXT, key).single();
  if (!context) return {.error = fmt::format("Context {} not found", context_id)};

  // Brought to upper case to match the enum's names. A word that is neither PERMITTED nor VETOED
  // enters neither count.
  const auto verdicts = lists::map(conn.execute(LINK_VERDICTS, key).texts("verdict"), text::upper);
  const std::optional<Row> decision = conn.execute(LATEST_DECISION, key).single();
  return {
      .context_id = std::string(context_id),
      .state = named<DeliberationState>(context->text("state")).value_or(DeliberationState::OPEN),
      .problem_statement = context->text("problem"),
      .permitted_count = std::ranges::count(verdicts, name_of(ContextVerdict::PERMITTED)),
      .vetoed_count = std::ranges::count(verdicts, name_of(ContextVerdict::VETOED)),
      .decision_id = decision ? std::optional(decision->text("id")) : std::nullopt,
  };
}

}  // namespace orrivane
