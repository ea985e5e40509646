/*
 * Creates a project's nodes in the graph and links them to it. Projects, participants and options
 * are looked up by name first and created once, while assessments, decisions and contestations are
 * added anew on each call. Apart from the project itself, each record goes through create_linked,
 * which takes one statement for the node and another that finds project and node by id and joins
 * them. Ids are therefore made here, before the write. The project id is also stored on the node
 * itself, and the reads filter on that property, not on the link.
 */
#include "project_store/records.h"

#include "project_store/driver.h"

namespace orrivane {
std::string upsert_project(Connection& conn, std::string_view name, std::string_view description) {
  // The lock needs a name: an unnamed one would be released at the end of this line, before the
  // look-up, and two callers could both find nothing and both create.
  const auto held = conn.lock();
  const KuzuResult found =
      conn.execute("MATCH (p:QrvProject) WHERE p.name = $n RETURN p.id AS id LIMIT 1", {{"n", name}});
  // The name alone decides, so a description passed for an existing project is dropped.
  if (!found.empty()) return found.data().front().text("id");
  const std::string id = _uuid();
  conn.execute("CREATE (:QrvProject {id: $id, name: $n, description: $d, created_at: $ts, status: 'ACTIVE'})",
               {{"id", id}, {"n", name}, {"d", description}, {"ts", _now()}});
  return id;
}

void upsert_participant(Connection& conn, std::string_view project_id, std::string_view name, std::string_view db_path,
                        std::string_view role) {
  const auto held = conn.lock();
  const Params key{{"n", name}, {"pid", project_id}};
  if (!conn.execute("MATCH (p:QrvParticipant) WHERE p.name = $n AND p.project_id = $pid RETURN p.id LIMIT 1", key)
           .empty()) {
    // The caller gets no sign of whether a record was made or found.
    return;
  }
  const std::string id = _uuid();
  // "part_id" must equal the placeholder $part_id in the link statement, since it names the
  // parameter under which the new id is bound. The other writers follow the same pattern with
  // their own names.
  create_linked(conn, "CREATE (:QrvParticipant {id: $id, project_id: $pid, name: $n, db_path: $dp, role: $r})",
                {{"id", id}, {"pid", project_id}, {"n", name}, {"dp", db_path}, {"r", role}},
                "MATCH (proj:QrvProject), (part:QrvParticipant) WHERE proj.id = $pid AND part.id = $part_id "
                "CREATE (proj)-[:HasParticipant]->(part)",
                "part_id", project_id, id);
}

void upsert_option(Connection& conn, std::string_view project_id, std::string_view name, std::string_view description) {
  const auto held = conn.lock();
  const Params key{{"n", name}, {"pid", project_id}};
  // The comparison is exact, so "Rail" and "rail" become two options. A match ends the call, and
  // neither the description nor the link is written again.
  if (!conn.execute("MATCH (o:QrvOption) WHERE o.name = $n AND o.project_id = $pid RETURN o.id LIMIT 1", key).empty()) {
    return;
  }
  const std::string id = _uuid();
  create_linked(
      conn, "CREATE (:QrvOption {id: $id, project_id: $pid, name: $n, description: $d})",
      {{"id", id}, {"pid", project_id}, {"n", name}, {"d", description}},
      "MATCH (proj:QrvProject), (o:QrvOption) WHERE proj.id = $pid AND o.id = $oid CREATE (proj)-[:HasOption]->(o)",
      "oid", project_id, id);
}

void save_assessment(Connection& conn, std::string_view project_id, std::string_view participant_name,
                     std::string_view option_name, std::string_view ratings_json, double ie_score,
                     std::string_view verdict) {
  // No look-up and no lock, because a repeated assessment is meant to be a further node. Its
  // assessed_at time lets load_option_ratings pick the latest, while get_project_state lists them
  // all.
  const std::string id = _uuid();
  create_linked(conn,
                "CREATE (:QrvAssessment {id: $id, project_id: $pid, participant_name: $pn, option_name: $opt, "
                "ratings_json: $rj, ie_score: $ie, verdict: $v, assessed_at: $ts})",
                {{"id", id},
                 {"pid", project_id},
                 {"pn", participant_name},
                 {"opt", option_name},
                 {"rj", ratings_json},
                 {"ie", ie_score},
                 {"v", verdict},
                 {"ts", _now()}},
                "MATCH (proj:QrvProject), (a:QrvAssessment) WHERE proj.id = $pid AND a.id = $aid "
                "CREATE (proj)-[:HasAssessment]->(a)",
                "aid", project_id, id);
}

std::string save_ratified_decision(Connection& conn, std::string_view project_id, std::string_view option_name,
                                   std::string_view rationale) {
  // Nothing here checks for an earlier decision: ratifying one option twice gives two nodes with
  // their own ids and times. The option's own node isn't touched.
  const std::string id = _uuid();
  create_linked(
      conn,
      "CREATE (:QrvDecision {id: $id, project_id: $pid, option_name: $opt_name, rationale: $r, ratified_at: $ts})",
      {{"id", id}, {"pid", project_id}, {"opt_name", option_name}, {"r", rationale}, {"ts", _now()}},
      "MATCH (proj:QrvProject), (d:QrvDecision) WHERE proj.id = $pid AND d.id = $did "
      "CREATE (proj)-[:HasDecision]->(d)",
      "did", project_id, id);
  return id;
}

std::string save_contested_decision(Connection& conn, std::string_view project_id, std::string_view option_name,
                                    std::string_view contested_by, std::string_view reason) {
  const std::string id = _uuid();
  // rights_verdict starts as an empty string, which readers take as not computed yet;
  // update_rights_verdict fills it in later, by option name.
  create_linked(
      conn,
      "CREATE (:QrvContestation {id: $id, project_id: $pid, option_name: $opt_name, contested_by: $cb, reason: $r, "
      "contested_at: $ts, rights_verdict: ''})",
      {{"id", id}, {"pid", project_id}, {"opt_name", option_name}, {"cb", contested_by}, {"r", reason}, {"ts", _now()}},
      "MATCH (proj:QrvProject), (c:QrvContestation) WHERE proj.id = $pid AND c.id = $cid "
      "CREATE (proj)-[:HasContestation]->(c)",
      "cid", project_id, id);
  // Reached only when the write didn't throw, so a returned id belongs to a stored contestation.
  return id;
}

}  // namespace orrivane
