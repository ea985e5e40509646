/*
 * Reads the rows of one project from the graph into plain structs, and makes the few updates that
 * change a record after its creation. Ratings pass through two layers: load_option_ratings parses
 * the stored assessments and keeps one per participant, and load_option_assessments reduces that
 * to bare lists. get_project_state runs six list queries in turn and then asks
 * get_project_description for the text. Columns are fetched by alias, so an AS name in a query and
 * the key in its row call must change together.
 */
#include "project_store/reads.h"

#include "project_store/driver.h"

namespace orrivane {
namespace {

// For queries whose only placeholder is $pid; a query that binds more spells out its own list.
Params of_project(std::string_view project_id) { return {{"pid", project_id}}; }

}  // namespace

std::vector<ParticipantRecord> load_participants(Connection& conn, std::string_view project_id) {
  std::vector<ParticipantRecord> participants;
  for (const Row& row :
       conn.execute("MATCH (p:QrvParticipant) WHERE p.project_id = $pid RETURN p.id AS id, p.name AS name, "
                    "p.db_path AS db_path, p.role AS role, p.furthers_json AS furthers_json",
                    of_project(project_id))) {
    // Filled by position: the values must follow the field order of ParticipantRecord. All five
    // are strings, so a swapped pair would still compile.
    participants.push_back(
        {row.text("id"), row.text("name"), row.text("db_path"), row.text("role"), row.text("furthers_json")});
  }
  return participants;
}

void save_participant_furthers(Connection& conn, std::string_view project_id, std::string_view participant_name,
                               std::string_view furthers_json) {
  // Text and time are set in one statement, so a stored summary never carries the time of an
  // earlier submission.
  conn.execute(
      "MATCH (p:QrvParticipant) WHERE p.project_id = $pid AND p.name = $n "
      "SET p.furthers_json = $fj, p.artifact_submitted_at = $ts",
      {{"pid", project_id}, {"n", participant_name}, {"fj", furthers_json}, {"ts", _now()}});
}

OrderedMap<OptionRating> load_option_ratings(Connection& conn, std::string_view project_id,
                                             std::string_view option_name) {
  // The sort decides the result, because later rows replace earlier ones below. The id breaks ties
  // between equal times, so the same assessment wins on every read.
  const KuzuResult rows = conn.execute(
      "MATCH (a:QrvAssessment) WHERE a.project_id = $pid AND a.option_name = $opt_name "
      "RETURN a.participant_name AS name, a.ratings_json AS ratings, a.verdict AS verdict ORDER BY a.assessed_at, a.id",
      {{"pid", project_id}, {"opt_name", option_name}});
  OrderedMap<OptionRating> ratings;
  for (const Row& row : rows) {
    // Assigning by name keeps the last row: with assessments at 10:00 and 11:00 from one
    // participant, the 11:00 one remains, even if its verdict is UNKNOWN. Text that doesn't parse
    // becomes a JSON null instead of an empty list, so it can be told from a real finding of no
    // impacts.
    ratings[row.text("name")] = {.ratings = json::parse(row.text("ratings")).value_or(nullptr),
                                 .rated = row.text("verdict") != "UNKNOWN"};
  }
  return ratings;
}

OrderedMap<Json> load_option_assessments(Connection& conn, std::string_view project_id, std::string_view option_name) {
  OrderedMap<Json> ratings;
  // The map is a temporary that lives until the loop ends, so its values can be moved out rather
  // than copied.
  for (auto& [name, rating] : load_option_ratings(conn, project_id, option_name)) {
    // Unreadable and empty ratings look alike from here on, and the rated flag is dropped. A
    // caller that must tell them apart needs load_option_ratings.
    ratings[name] = rating.ratings.is_null() ? Json::array() : std::move(rating.ratings);
  }
  return ratings;
}

void update_rights_verdict(Connection& conn, std::string_view project_id, std::string_view option_name,
                           std::string_view verdict) {
  // Reaches the contestations that exist now. One saved later starts with an empty verdict again
  // and keeps it until the next call.
  conn.execute(
      "MATCH (c:QrvContestation) WHERE c.project_id = $pid AND c.option_name = $opt_name SET c.rights_verdict = $v",
      {{"pid", project_id}, {"opt_name", option_name}, {"v", verdict}});
}

void set_project_description(Connection& conn, std::string_view project_id, std::string_view description) {
  conn.execute("MATCH (p:QrvProject) WHERE p.id = $pid SET p.description = $d",
               {{"pid", project_id}, {"d", description}});
}

std::string get_project_description(Connection& conn, std::string_view project_id) {
  const std::optional<Row> row =
      conn.execute("MATCH (p:QrvProject) WHERE p.id = $pid RETURN p.description AS description LIMIT 1",
                   of_project(project_id))
          .single();
  // A missing project and an empty description both come back as "", so this can't serve as a test
  // that the project exists.
  return row ? row->text("description") : "";
}

ProjectState get_project_state(Connection& conn, std::string_view project_id) {
  const Params project = of_project(project_id);
  ProjectState state;
  for (const Row& row : conn.execute("MATCH (p:QrvParticipant) WHERE p.project_id = $pid "
                                     "RETURN p.name AS name, p.role AS role, p.db_path AS db_path",
                                     project)) {
    // The order here is name, role, path, unlike ParticipantRecord, where the path comes before
    // the role.
    state.participants.push_back({row.text("name"), row.text("role"), row.text("db_path")});
  }
  for (const Row& row :
       conn.execute("MATCH (o:QrvOption) WHERE o.project_id = $pid RETURN o.name AS name, o.description AS description",
                    project)) {
    state.options.push_back({row.text("name"), row.text("description")});
  }
  for (const Row& row : conn.execute("MATCH (d:QrvDecision) WHERE d.project_id = $pid RETURN d.option_name AS "
                                     "option_name, d.rationale AS rationale, d.ratified_at AS ratified_at "
                                     "ORDER BY d.ratified_at",
                                     project)) {
    state.ratified.push_back({row.text("option_name"), row.text("rationale"), row.text("ratified_at")});
  }
  // Unlike load_option_ratings, this keeps repeated assessments: a participant who assessed one
  // option twice appears twice, the later one further down.
  for (const Row& row : conn.execute("MATCH (a:QrvAssessment) WHERE a.project_id = $pid RETURN a.participant_name "
                                     "AS person, a.option_name AS option, a.verdict AS verdict, a.ie_score AS ie "
                                     "ORDER BY a.assessed_at, a.id",
                                     project)) {
    state.assessments_done.push_back({row.text("person"), row.text("option"), row.text("verdict"), row.number("ie")});
  }
  for (const Row& row :
       conn.execute("MATCH (c:QrvContestation) WHERE c.project_id = $pid RETURN c.option_name AS option_name, "
                    "c.contested_by AS contested_by, c.reason AS reason, c.rights_verdict AS rights_verdict, "
                    "c.contested_at AS contested_at ORDER BY c.contested_at",
                    project)) {
    state.contestations.push_back({row.text("option_name"), row.text("contested_by"), row.text("reason"),
                                   row.text("rights_verdict"), row.text("contested_at")});
  }
  for (const Row& row : conn.execute("MATCH (e:QrvProjectEnd) WHERE e.project_id = $pid RETURN e.leaf_name AS "
                                     "leaf_name, e.branch_name AS branch_name, e.bough_id AS bough_id, "
                                     "e.proposed_by AS proposed_by, e.status AS status ORDER BY e.proposed_at",
                                     project)) {
    // The summary carries no end id, so a caller that wants to act on an end has to get its id
    // elsewhere, as from get_project_ends.
    state.project_ends.push_back({row.text("leaf_name"), row.text("branch_name"), row.text("bough_id"),
                                  row.text("proposed_by"), row.text("status")});
  }
  // A statement that throws, here or above, discards the lists gathered so far; a caller never
  // receives a half-filled state.
  state.description = get_project_description(conn, project_id);
  return state;
}

}  // namespace orrivane
