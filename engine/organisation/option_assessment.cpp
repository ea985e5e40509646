/*
 * Has the model rate one option, puts that rating through the rights test on the proposer's graph
 * and, within a context, keeps the outcome and then tries the reveal. The rating is made before
 * the graph's lock is taken; the test, the keeping and the reveal share that one lock. A step that
 * throws ends the run, so the steps after it leave no trace.
 */
#include "engine/organisation/option_assessment.h"

#include <stdexcept>

#include "engine/core/gateway.h"
#include "engine/core/ids.h"
#include "engine/core/model_output.h"
#include "engine/organisation/deliberation.h"
#include "engine/organisation/prompts.h"
#include "engine/organisation/rights_verdict.h"
#include "graph_store/upsert.h"
#include "physics/impact.h"
#include "support/console.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// The name is matched exactly, so "Plan A" and "plan a" are two options of one context. The search
// goes through the CONSIDERS edge, so a point that isn't linked to the context is not found.
constexpr auto OPTION_NAMED = R"(
    MATCH (:DeliberationContext {id: $cid})-[:CONSIDERS]->(mp:ManifoldPoint)
    WHERE coalesce(mp.formal_maxim, '') = $name RETURN mp.id AS id LIMIT 1)";

// The verdict stands both on the point and on its edge from the context; both are set in one
// statement so that they can't disagree.
constexpr auto REVISE_OPTION = R"(
    MATCH (ctx:DeliberationContext {id: $cid})-[c:CONSIDERS]->(mp:ManifoldPoint {id: $mid})
    SET mp.verdict = $v, c.verdict = $v)";

// Used for the words of the prompt alone: the option is stored and returned under its name as it
// was given.
std::string with_plain_apostrophes(std::string_view words) { return text::replace(words, "’", "'"); }

std::optional<Row> find_option(Connection& conn, std::string_view context_id, std::string_view name) try {
  return conn.execute(OPTION_NAMED, {{"cid", context_id}, {"name", name}}).single();
} catch (const GraphError&) {
  return std::nullopt;
}

// Keeps one point for each name within a context: a second assessment of the same name overwrites
// the verdict of the first and makes no new point.
void keep_option(KuzuDriver& driver, std::string_view context_id, std::string_view name, ContextVerdict verdict) {
  Connection& conn = driver.conn();
  if (const std::optional<Row> known = find_option(conn, context_id, name)) {
    conn.execute(REVISE_OPTION, {{"cid", context_id}, {"mid", known->text("id")}, {"v", verdict}});
    console::line("[ORG ASSESS]: Option '{}' updated to {} in context {}", name, verdict, context_id);
    return;
  }
  // The id is random and says nothing of the name, so the lookup by name above is what prevents a
  // duplicate.
  const std::string id = random_id("MP_ORG_", 12);
  upsert_node(conn, "ManifoldPoint", id,
              {{"formal_maxim", name},
               {"verdict", verdict},
               {"is_ratified", false},
               {"deliberation_context_id", context_id},
               {"timestamp_ms", _now_ms()}});
  // The link comes after the node because it refers to the node's id, and it is what lets
  // `find_option` reach the point next time.
  if (link_option_to_context(driver, context_id, id, name_of(verdict))) {
    console::line("[ORG ASSESS]: Option '{}' cached as {} in context {}", name, verdict, context_id);
  }
}

}  // namespace

Rating _rate_org_bough_impact(std::string_view option_name, std::string_view option_desc) {
  const std::string prompt = prompts::option_rating.fill({
      {"name", with_plain_apostrophes(option_name)},
      {"description", text::or_else(with_plain_apostrophes(option_desc), "(no additional description provided)")},
  });
  const Json reply = safe_atomic_parse(call_llm(prompt, {.call_type_override = CallType::LIGHT, .max_tokens = 600}));
  // Boughs named without a severity that means anything here are no finding that the option harms nobody.
  Rating rating = read_rating(json::at(reply, "impacts"), BOUGH_RATINGS);
  // An empty list that the model gave passes as a rating of no harm; a reply without a usable
  // rating must throw here, or it would go into the rights test as harmless too.
  if (!rating.rated()) throw OptionNotRated();
  return rating;
}

OrgOptionAssessment assess_org_option_impact(std::string_view option_name, std::string_view option_desc,
                                             std::string_view proposer_id, KuzuDriver& driver,
                                             std::string_view context_id) {
  // Done before the lock, so that other users of the connection don't wait on the model; if it
  // throws, the graph has not been touched.
  const Rating rating = _rate_org_bough_impact(option_name, option_desc);

  // The graph that is tested is the one that is revealed, and two members who assess one option leave one point.
  const auto held = driver.conn().lock();
  // `iis_found`, not `verdict`, decides what is kept below: true is stored as VETOED, false as
  // PERMITTED.
  const RightsResult rights = compute_org_verdict(proposer_id, driver, rating.impacts());
  OrgOptionAssessment assessment{
      .name = std::string(option_name),
      .verdict = rights.verdict,
      .iis_found = rights.iis_found,
      .affected_agents = rights.affected_agents,
      .ks_delta = rights.ks_delta,
      .ks_fractions = rights.ks_fractions,
      .impact_list = rating.entries(),
      .coverage_flags = rights.coverage_flags,
      .unreadable_ratings = rating.left_out(),
  };
  // Without a context the result is only returned: nothing is written, and `revealed` stays false.
  if (context_id.empty()) return assessment;

  // Kept first: an option that can't be kept must not use up the one reveal.
  keep_option(driver, context_id, option_name, rights.iis_found ? ContextVerdict::VETOED : ContextVerdict::PERMITTED);
  assessment.revealed = _reveal_deliberation_context(driver, context_id);
  // Edits are looked up only by the call that did the reveal; in any other result `recent_edits`
  // keeps its default.
  if (assessment.revealed) assessment.recent_edits = _flag_recent_edits(driver, context_id);
  return assessment;
}

}  // namespace orrivane
