/*
 * Keeps the ends that a project's members propose, and what the members say of them. An end starts
 * as proposed and can be ratified from there, while a contest marks it contested from any status
 * and records both a contestation and the member's review. Each member has one review per end,
 * which a later response overwrites. Functions that check before they write hold the connection's
 * lock throughout, and some call others that lock again, so the lock must let the same thread take
 * it more than once.
 */
#include "project_store/ends.h"

#include "project_store/driver.h"

namespace orrivane {
namespace {

bool holds_end(Connection& conn, std::string_view end_id) {
  return !conn.execute("MATCH (e:QrvProjectEnd) WHERE e.id = $eid RETURN e.id AS id LIMIT 1", {{"eid", end_id}})
              .empty();
}

}  // namespace

// Nothing looks for an equal end first: proposing the same leaf twice makes two ends with
// different ids.
std::string propose_project_end(Connection& conn, std::string_view project_id, std::string_view leaf_name,
                                std::string_view leaf_desc, std::string_view branch_name, std::string_view bough_id,
                                std::string_view proposed_by, std::string_view coherence_note) {
  const std::string id = _uuid();
  const auto held = conn.lock();
  // The end also stores the project's id as a property. `get_project_ends` searches by that and
  // not by the link, so it finds the end even if the project was missing and no link was made.
  create_linked(conn,
                "CREATE (:QrvProjectEnd {id: $id, project_id: $pid, leaf_name: $ln, leaf_desc: $ld, branch_name: $bn, "
                "bough_id: $bid, proposed_by: $pb, proposed_at: $ts, status: 'proposed', coherence_note: $cn})",
                {{"id", id},
                 {"pid", project_id},
                 {"ln", leaf_name},
                 {"ld", leaf_desc},
                 {"bn", branch_name},
                 {"bid", bough_id},
                 {"pb", proposed_by},
                 {"ts", _now()},
                 {"cn", coherence_note}},
                "MATCH (proj:QrvProject), (e:QrvProjectEnd) WHERE proj.id = $pid AND e.id = $eid "
                "CREATE (proj)-[:HasProjectEnd]->(e)",
                "eid", project_id, id);
  return id;
}

bool ratify_project_end(Connection& conn, std::string_view end_id) {
  // Held over the check and the update. Otherwise a contest from another thread could fall between
  // them, and its status would be overwritten with 'ratified'.
  const auto held = conn.lock();
  const Params end{{"eid", end_id}};
  const std::optional<Row> found =
      conn.execute("MATCH (e:QrvProjectEnd) WHERE e.id = $eid RETURN e.status AS status LIMIT 1", end).single();
  // False covers an unknown end, one already ratified and one contested, so a second call for the
  // same end returns false and writes nothing.
  if (!found || found->text("status") != "proposed") return false;
  conn.execute("MATCH (e:QrvProjectEnd) WHERE e.id = $eid SET e.status = 'ratified'", end);
  return true;
}

std::optional<std::string> contest_project_end(Connection& conn, std::string_view project_id, std::string_view end_id,
                                               std::string_view contested_by, std::string_view reason) {
  const auto held = conn.lock();
  // Checked before anything is written, as an update that matches no end would change nothing and
  // the contestation would still be made.
  if (!holds_end(conn, end_id)) return std::nullopt;
  // Each contest gets a record of its own, even from a member who has contested this end before;
  // only the review is shared between them.
  const std::string id = _uuid();
  // Contested is final: an end is never left so without its contestation and the member's review.
  conn.transaction([&] {
    conn.execute("MATCH (e:QrvProjectEnd) WHERE e.id = $eid SET e.status = 'contested'", {{"eid", end_id}});
    // `create_linked` runs a transaction itself, here and within the review below, so this code
    // counts on `transaction` being usable inside another.
    create_linked(
        conn,
        "CREATE (:QrvEndContestation {id: $id, project_id: $pid, end_id: $eid, contested_by: $cb, reason: $r, "
        "contested_at: $ts, resolved_at: '', resolution: ''})",
        {{"id", id}, {"pid", project_id}, {"eid", end_id}, {"cb", contested_by}, {"r", reason}, {"ts", _now()}},
        "MATCH (proj:QrvProject), (c:QrvEndContestation) WHERE proj.id = $pid AND c.id = $cid "
        "CREATE (proj)-[:HasEndContestation]->(c)",
        "cid", project_id, id);
    // Replaces an earlier response from this member, so an abstention turns into "contested".
    record_end_review(conn, project_id, end_id, contested_by, "contested");
  });
  return id;
}

std::string record_end_review(Connection& conn, std::string_view project_id, std::string_view end_id,
                              std::string_view participant_name, std::string_view response) {
  // Covers the search and the write together; without it, two threads could both find no review
  // and each create one for the same member.
  const auto held = conn.lock();
  const std::optional<Row> found =
      conn.execute(
              "MATCH (r:QrvEndReview) WHERE r.end_id = $eid AND r.participant_name = $pn RETURN r.id AS id LIMIT 1",
              {{"eid", end_id}, {"pn", participant_name}})
          .single();
  // An existing review keeps its id and its link to the project, and only the response and its
  // time change. The new time also moves it to the back of the order in `get_end_reviews`.
  if (found) {
    const std::string id = found->text("id");
    conn.execute("MATCH (r:QrvEndReview) WHERE r.id = $rid SET r.response = $resp, r.responded_at = $ts",
                 {{"rid", id}, {"resp", response}, {"ts", _now()}});
    return id;
  }
  // The end itself is not looked up in this function. `contest_project_end` and
  // `abstain_project_end` do that before they call it.
  const std::string id = _uuid();
  create_linked(
      conn,
      "CREATE (:QrvEndReview {id: $id, project_id: $pid, end_id: $eid, participant_name: $pn, response: $resp, "
      "responded_at: $ts})",
      {{"id", id}, {"pid", project_id}, {"eid", end_id}, {"pn", participant_name}, {"resp", response}, {"ts", _now()}},
      "MATCH (proj:QrvProject), (r:QrvEndReview) WHERE proj.id = $pid AND r.id = $rid "
      "CREATE (proj)-[:HasEndReview]->(r)",
      "rid", project_id, id);
  return id;
}

std::optional<std::string> abstain_project_end(Connection& conn, std::string_view project_id, std::string_view end_id,
                                               std::string_view participant_name) {
  const auto held = conn.lock();
  if (!holds_end(conn, end_id)) return std::nullopt;
  // Only the review is written. The status of the end stays as it is, so an abstention neither
  // blocks a ratification nor lifts a contest.
  return record_end_review(conn, project_id, end_id, participant_name, "abstained");
}

std::vector<EndReview> get_end_reviews(Connection& conn, std::string_view end_id) {
  std::vector<EndReview> reviews;
  // Sorting the times as text puts them in time order, given the format that `_now` writes. An end
  // without reviews gives an empty list.
  for (const Row& row : conn.execute("MATCH (r:QrvEndReview) WHERE r.end_id = $eid RETURN r.participant_name AS "
                                     "participant_name, r.response AS response, r.responded_at AS responded_at "
                                     "ORDER BY r.responded_at",
                                     {{"eid", end_id}})) {
    reviews.push_back({row.text("participant_name"), row.text("response"), row.text("responded_at")});
  }
  return reviews;
}

void resolve_end_contestation(Connection& conn, std::string_view contestation_id, std::string_view resolution) {
  // Touches the contestation alone: the end stays 'contested'. An unknown id matches nothing and
  // passes without an error, and resolving again overwrites the earlier time and text.
  conn.execute("MATCH (c:QrvEndContestation) WHERE c.id = $cid SET c.resolved_at = $ts, c.resolution = $r",
               {{"cid", contestation_id}, {"ts", _now()}, {"r", resolution}});
}

std::vector<ProjectEnd> get_project_ends(Connection& conn, std::string_view project_id, std::string_view status) {
  std::string query = "MATCH (e:QrvProjectEnd) WHERE e.project_id = $pid ";
  Params params{{"pid", project_id}};
  // An empty status asks for ends of every status. The clause and its parameter are added
  // together, so that the query never names `$s` without a value or gets a value it doesn't name.
  if (!status.empty()) {
    query += "AND e.status = $s";
    params["s"] = status;
  }
  // The leading space is needed, because the status clause ends without one and would run into
  // RETURN.
  query +=
      " RETURN e.id AS id, e.leaf_name AS leaf_name, e.leaf_desc AS leaf_desc, e.branch_name AS branch_name, "
      "e.bough_id AS bough_id, e.proposed_by AS proposed_by, e.proposed_at AS proposed_at, e.status AS status, "
      "e.coherence_note AS coherence_note ORDER BY e.proposed_at";
  std::vector<ProjectEnd> ends;
  for (const Row& row : conn.execute(query, params)) {
    // The reference holds only until the next `emplace_back`, which may move the elements, so the
    // reviews are filled in within the same pass.
    ProjectEnd& end = ends.emplace_back(ProjectEnd{
        .id = row.text("id"),
        .leaf_name = row.text("leaf_name"),
        .leaf_desc = row.text("leaf_desc"),
        .branch_name = row.text("branch_name"),
        .bough_id = row.text("bough_id"),
        .proposed_by = row.text("proposed_by"),
        .proposed_at = row.text("proposed_at"),
        .status = row.text("status"),
        .coherence_note = row.text("coherence_note"),
    });
    // One more query for each end. It sets no order and leaves out the time of the response;
    // `get_end_reviews` gives both.
    for (const Row& review : conn.execute("MATCH (r:QrvEndReview) WHERE r.end_id = $eid "
                                          "RETURN r.participant_name AS participant_name, r.response AS response",
                                          {{"eid", end.id}})) {
      end.reviews.push_back({review.text("participant_name"), review.text("response")});
    }
  }
  return ends;
}

}  // namespace orrivane
