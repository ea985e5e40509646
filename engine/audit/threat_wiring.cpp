/*
 * Links an entity to the ends it hinders, as chosen by the model. Names read from the graph are
 * offered to it, its picks are matched back to those names and then to node ids, and the entity is
 * written with its edges in one transaction. The model is asked before the lock is taken, so a
 * slow reply keeps no one waiting for it; the ids are looked up only afterwards, under the lock.
 * The member's id runs through the whole path and narrows the candidates, the targets and the
 * reuse of the entity's node.
 */
#include "engine/audit/threat_wiring.h"

#include <stdexcept>

#include "engine/audit/prompts.h"
#include "engine/core/gateway.h"
#include "engine/graph_building/end_commit.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Limits each table's query and also the combined list.
constexpr std::size_t MOST_CANDIDATES = 30;

struct HindranceChoice {
  std::vector<std::string> hinders;
  // Used when the reply gives no weight.
  double weight = 0.5;
  std::string rationale;
};

struct Target {
  // A view, which must point to text that outlives the Target; targets_named fills it from string
  // literals.
  std::string_view table;
  std::string id;
};

/// What the model chose, as far as a HINDERS edge can reach it.
struct Targets {
  std::vector<Target> nodes;
  // Only for the printed message; the edges are written from the nodes.
  std::vector<std::string> names;
};

bool is_actor(const EntityMention& entity) { return entity.type == "ACTOR"; }
std::string_view table_of(const EntityMention& entity) { return is_actor(entity) ? "Entity" : "Threat"; }

/// The condition that keeps a member's Projects to their own on the organisation track; empty on the individual one.
std::string own_projects(std::string_view table, std::string_view member) {
  // Begins with AND, so it must follow an existing WHERE, and the query's caller has to bind
  // $member.
  return table == "Project" && !member.empty() ? " AND n.contributor = $member" : "";
}

std::vector<std::string> candidate_ends(Connection& conn, std::string_view member) {
  std::vector<std::string> names;
  // The order is a priority, because the list is cut at the end: 20 basal ends and 15 Projects
  // fill it with 20 and 10, leaving no room for the later tables.
  for (const std::string_view table : {"BasalEnd", "Project", "Person", "Contributor", "Entity"}) {
    const std::string query = fmt::format("MATCH (n:{}) WHERE n.name IS NOT NULL{} RETURN n.name AS name LIMIT {}",
                                          table, own_projects(table, member), MOST_CANDIDATES);
    for (const Row& row : conn.execute(query, {{"member", std::string(member)}})) names.push_back(row.text("name"));
  }
  return lists::first(names, MOST_CANDIDATES);
}

/// Throws when the call fails or its reply can't be read.
HindranceChoice ask_what_it_hinders(const EntityMention& entity, const std::vector<std::string>& candidates) {
  const std::string prompt =
      (is_actor(entity) ? prompts::actor_wiring : prompts::threat_wiring)
          .fill({
              {"name", entity.name},
              {"type", entity.type},
              {"ends", candidates.empty() ? "(graph is empty)" : "- " + text::join(candidates, "\n- ")},
          });
  Json reply = call_llm(prompt, {.max_tokens = 300, .temperature = 0.2, .thinking = Thinking::NONE});
  if (const auto failure = llm_error(reply)) throw std::runtime_error(failure->message);
  // The reply may arrive as JSON text instead of an object. Text that doesn't parse becomes null
  // and is turned away by the next check.
  if (reply.is_string()) reply = json::parse(reply.get<std::string>()).value_or(nullptr);
  if (!reply.is_object()) throw std::runtime_error("the reply is not a JSON object");

  // A missing weight counts as 0.5, but one that is present and can't be read as a number fails
  // the whole reply.
  const std::optional<double> weight = json::as_number(reply.value("weight", Json(HindranceChoice{}.weight)));
  if (!weight) throw std::runtime_error("the weight is not a number");
  return {json::texts(reply, "hinders"), *weight, json::text(reply, "rationale")};
}

/// The candidate that the model means, which it may name in any case and without a prefix such as "Bough: ".
std::string full_name(std::string_view chosen, const std::vector<std::string>& candidates) {
  std::string name = text::strip(chosen);
  const std::string key = text::upper(name);
  for (const std::string& candidate : candidates) {
    const std::string spelled = text::upper(candidate);
    // "growth" finds "Bough: Growth", since the part after the prefix is compared as well. There
    // is no early exit, so of several matches the last candidate wins.
    if (spelled == key || (text::contains(spelled, ": ") && text::after(spelled, ": ") == key)) name = candidate;
  }
  // A name that matches no candidate is passed on as it is: targets_named searches without the
  // limit of 30 and may still find it.
  return name;
}

Targets targets_named(Connection& conn, const std::vector<std::string>& names, std::string_view member) {
  const std::vector<std::string> wanted = lists::map(names, text::lower);
  std::vector<std::string> found;
  Targets targets;
  // Only these two tables can be hindered, so a chosen Person, Contributor or Entity drops out
  // here.
  for (const std::string_view table : {"BasalEnd", "Project"}) {
    const std::string query = fmt::format("MATCH (n:{}) WHERE n.name <> ''{} RETURN n.id AS id, n.name AS name", table,
                                          own_projects(table, member));
    for (const Row& row : conn.execute(query, {{"member", std::string(member)}})) {
      const std::string name = text::lower(row.text("name"));
      if (!lists::contains(wanted, name)) continue;
      // Names needn't be unique: every node that bears a wanted name becomes a target.
      targets.nodes.push_back({table, row.text("id")});
      found.push_back(name);
    }
  }
  // Keeps the order and spelling of the names passed in, without those that led to no node.
  targets.names =
      lists::filter(names, [&](const std::string& name) { return lists::contains(found, text::lower(name)); });
  return targets;
}

/// The node of that name, the member's own on the organisation track, so that no member's wiring reaches another's
/// node or its edges; else a new one.
std::string find_or_create(Connection& conn, const EntityMention& entity, std::string_view rationale,
                           std::string_view contributor_id) {
  const std::string_view table = table_of(entity);
  const std::string query = fmt::format("MATCH (n:{}) WHERE n.name = $name{} RETURN n.id AS id", table,
                                        contributor_id.empty() ? "" : " AND n.contributor = $member");
  if (const std::optional<Row> row =
          conn.execute(query, {{"name", entity.name}, {"member", std::string(contributor_id)}}).single()) {
    // A reused node keeps the rationale it has; the new one is then only printed.
    return row->text("id");
  }

  const std::int64_t now = _now_ms();
  // A Threat "late rent" at 1700000000123 ms asks for THREAT_LATE_RENT_1700000000, the time being
  // cut to seconds.
  std::string id = free_node_id(conn, table,
                                fmt::format("{}_{}_{}", is_actor(entity) ? "ACTOR" : "THREAT",
                                            text::replace(text::upper(entity.name), " ", "_"), now / 1000));
  // The type is stored as given, so a "CONDITION" can still be told from a "THREAT" within the
  // same table.
  Params properties{{"name", entity.name}, {"type", entity.type}, {"rationale", rationale}, {"created_at", now}};
  if (!contributor_id.empty()) properties["contributor"] = contributor_id;
  upsert_node(conn, table, id, properties);
  return id;
}

}  // namespace

bool _wire_threat_to_graph(const EntityMention& entity, KuzuDriver& driver, std::string_view contributor_id) {
  Connection& conn = driver.conn();
  // Read outside guarded, so a graph failure here reaches the caller, whereas a failed model call
  // only returns false.
  const std::vector<std::string> candidates = candidate_ends(conn, contributor_id);
  HindranceChoice choice;
  if (!guarded("[ENTITY MONITOR]: Wiring call failed: ", [&] { choice = ask_what_it_hinders(entity, candidates); })) {
    return false;
  }
  if (choice.hinders.empty()) {
    console::line("[ENTITY MONITOR]: Gemini found no targets for '{}' in the graph.", entity.name);
    return false;
  }

  // Held from here to the end of the write, so that no other holder can remove a target or create
  // the same entity between lookup and write.
  const auto held = conn.lock();
  const Targets targets = targets_named(
      conn, lists::map(choice.hinders, [&](const std::string& chosen) { return full_name(chosen, candidates); }),
      contributor_id);
  // Checked before anything is written, so that no entity is created without an edge.
  if (targets.nodes.empty()) {
    console::line("[ENTITY MONITOR]: Could not resolve target IDs for {}.", json::plain_text(choice.hinders));
    return false;
  }

  const auto write = [&] {
    // The entity comes first because the edges need its id; if an edge then fails, the transaction
    // takes back a newly created entity too.
    const std::string id = find_or_create(conn, entity, choice.rationale, contributor_id);
    for (const Target& target : targets.nodes) {
      upsert_rel(conn, table_of(entity), id, "HINDERS", target.table, target.id,
                 {{"weight", choice.weight}, {"created_at", _now_ms()}}, Params{{"weight", choice.weight}});
    }
  };
  if (!guarded("[ENTITY MONITOR]: Graph write failed: ", [&] { conn.transaction(write); })) return false;

  console::line("[ENTITY MONITOR]: '{}' ({}) → HINDERS {} (weight {:.2f})", entity.name, table_of(entity),
                json::plain_text(targets.names), choice.weight);
  if (!choice.rationale.empty()) console::line("  Rationale: {}", choice.rationale);
  return true;
}

}  // namespace orrivane
