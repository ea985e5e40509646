/*
 * Binds the HTTP paths of Think, Org Reflect, the leaf interview and the institutional seeder to
 * the functions that do the work. Most handlers look the session up by id, pass it on with the
 * fields of the request, and return the answer as it is. The two conversation turns also go
 * through `turn_or_refusal`, which can answer with a refusal instead. Committing a draft checks
 * its shape before the session is looked up, and the vacuum check queries the graph itself. The
 * two tables at the end list the paths with the statuses that some of them declare.
 */
#include "api/think/routes.h"

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/think/leaf_interview.h"
#include "api/think/leaves.h"
#include "api/think/org_reflect.h"
#include "api/think/seeder.h"
#include "api/think/think.h"

namespace orrivane {
namespace {

// The third item of a field is its default: a body without `reset` means false.
ORRIVANE_MODEL(ThinkStartRequest,
               (std::string, session_id),
               (bool, reset, false));

ORRIVANE_MODEL(ThinkTurnRequest,
               (std::string, session_id),
               (std::string, input));

ORRIVANE_MODEL(ThinkCloseRequest,
               (std::string, session_id));

ORRIVANE_MODEL(ThinkRefineRequest,
               (std::string, session_id),
               (std::string, request));

ORRIVANE_MODEL(ThinkReviewRequest,
               (std::string, session_id),
               (std::string, response));

// With the empty default, a body that names just the session starts the interview without choosing
// Branches.
ORRIVANE_MODEL(LeafInterviewStartRequest,
               (std::string, session_id),
               (std::vector<std::string>, branch_ids, std::vector<std::string>()));

ORRIVANE_MODEL(LeafInterviewTurnRequest,
               (std::string, session_id),
               (std::string, input),
               (bool, force_exit, false));

ORRIVANE_MODEL(AddLeavesRequest,
               (std::string, session_id),
               (std::vector<NewLeaf>, leaves));

// The holder that the lookup returns is a temporary, which lives until the whole expression ends,
// so the session stays held while `think_start` runs. The other one-line handlers rely on the same
// rule.
ThinkTurnResponse start(const ThinkStartRequest& request) {
  return think_start(*_session_or_404(request.session_id), request.reset);
}

/// A conversation's turn that nobody pays for says why, and keeps nothing.
ThinkTurnResponse refused(const OrrivaneSession& session, std::string reason) {
  // Both Think and Org Reflect answer with this, so a refused Org Reflect turn carries the THINK
  // phase too. `outcome` is what tells a refusal from a philosopher's reply.
  return {.session_id = session.session_id,
          .response = std::move(reason),
          .phase = ThinkPhase::THINK,
          .outcome = TurnOutcome::REFUSED};
}

ThinkTurnResponse turn(const ThinkTurnRequest& request) {
  // Named here because both lambdas below use it by reference; it has to outlive the call to
  // `turn_or_refusal`.
  const HeldSession session = _session_or_404(request.session_id);
  // The turn is handed over as a function, so nothing of it has run when `turn_or_refusal` takes
  // over. The second function turns a reason into the same response type, so the page reads one
  // shape either way.
  return turn_or_refusal(
      *session, [&] { return think_turn(*session, request.input); },
      [&](std::string reason) { return refused(*session, std::move(reason)); });
}

ThinkTurnResponse close(const ThinkCloseRequest& request) { return think_close(*_session_or_404(request.session_id)); }

ThinkTurnResponse refine(const ThinkRefineRequest& request) {
  return think_refine(*_session_or_404(request.session_id), request.request);
}

ThinkTurnResponse review(const ThinkReviewRequest& request) {
  return think_review(*_session_or_404(request.session_id));
}

ThinkTurnResponse org_start(const ThinkStartRequest& request) {
  return org_think_start(*_session_or_404(request.session_id));
}

// Differs from `turn` in the conversation it calls; the refusal is built the same way.
ThinkTurnResponse org_turn(const ThinkTurnRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  return turn_or_refusal(
      *session, [&] { return org_think_turn(*session, request.input); },
      [&](std::string reason) { return refused(*session, std::move(reason)); });
}

ThinkTurnResponse org_close(const ThinkCloseRequest& request) {
  return org_think_close(*_session_or_404(request.session_id));
}

ThinkTurnResponse org_refine(const ThinkRefineRequest& request) {
  return org_think_refine(*_session_or_404(request.session_id), request.request);
}

ThinkTurnResponse org_review(const ThinkReviewRequest& request) {
  return org_think_review(*_session_or_404(request.session_id));
}

LeafInterviewResponse leaves_start(const LeafInterviewStartRequest& request) {
  return leaf_interview_start(*_session_or_404(request.session_id), request.branch_ids);
}

LeafInterviewResponse leaves_turn(const LeafInterviewTurnRequest& request) {
  return leaf_interview_turn(*_session_or_404(request.session_id), request.input, request.force_exit);
}

ORRIVANE_MODEL(LeavesAdded, (bool, ok), (std::int64_t, leaves_created), (std::int64_t, errors));
ORRIVANE_MODEL(GraphVacuum, (bool, vacuum));

LeavesAdded add_leaves_route(const AddLeavesRequest& request) {
  const AddedLeaves added = add_leaves(*_session_or_404(request.session_id), request.leaves);
  // `ok` says that the call came back, not that every Leaf was written: 3 created with 1 error
  // still gives true. A caller has to read `errors` as well.
  return {.ok = true, .leaves_created = added.leaves_created, .errors = added.errors};
}

/// Whether the graph holds no Branch and no Leaf yet. A count that fails fails the request: a graph that can't be
/// counted is not known to be empty.
GraphVacuum graph_vacuum(const std::string& session_id) {
  // The session's holder is gone after this statement; the shared pointer keeps the driver alive
  // for the queries below.
  const std::shared_ptr<KuzuDriver> driver = driver_of(*_session_or_404(session_id));
  std::int64_t held = 0;
  for (const char* table : {"PersonalEnd", "Project"}) {
    // A label can't be a query parameter in Cypher, so it is formatted into the text. That is
    // sound because the labels are the two literals above, not input.
    held += driver->conn().execute(fmt::format("MATCH (n:{}) RETURN count(n) AS cnt", table)).count("cnt");
  }
  // Counts are summed over both tables, so 0 of one and 3 of the other gives 3, and the graph is
  // not empty.
  return {.vacuum = held == 0};
}

// `seeding` is taken as plain Json, so its shape is left to `check_draft`.
ORRIVANE_MODEL(SeedCommitRequest,
               (std::string, session_id),
               (Json, seeding));

/// The records under `key`, each checked to be one; none when the key is absent.
const Json& records_at(const Json& holder, std::string_view key, const std::string& place, http::Problems& problems) {
  // Static because the function returns a reference: a local array would be gone by the time the
  // caller read it. The other return refers into the caller's draft, which must outlive its use.
  static const Json NONE = Json::array();
  const Json& items = json::at(holder, key);
  // An explicit null is treated like an absent key, not as a mistake.
  if (items.is_null()) return NONE;
  if (!items.is_array()) {
    problems.add(place, "Input should be a valid list");
    // The problem is noted, not thrown, and the empty list lets the caller's loop pass over this
    // place and go on to the next.
    return NONE;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The index counts from 0, so a third stakeholder that is a text is reported at
    // "body.seeding.stakeholders.2". The list is still returned whole, bad items included.
    if (!items[i].is_object()) problems.add(fmt::format("{}.{}", place, i), "Input should be a valid object");
  }
  return items;
}

/// A draft is a record of stakeholder records, each with project records: a malformed one is refused before anything
/// of it is written.
void check_draft(const Json& seeding) {
  http::Problems problems;
  if (!seeding.is_object()) {
    problems.add("body.seeding", "Input should be a valid object");
    // Throws at once, as one problem has just been added and there is nothing inside to look
    // through.
    problems.throw_if_any();
  }
  const Json& stakeholders = records_at(seeding, "stakeholders", "body.seeding.stakeholders", problems);
  for (std::size_t i = 0; i < stakeholders.size(); ++i) {
    // The returned list isn't needed; the call is made for the problems it adds. A bad second
    // project of the first stakeholder is named "body.seeding.stakeholders.0.projects.1".
    records_at(stakeholders[i], "projects", fmt::format("body.seeding.stakeholders.{}.projects", i), problems);
  }
  // Thrown after the whole draft was walked, so one answer names every misplaced list and record
  // found.
  problems.throw_if_any();
}

SeedCommitResponse commit(const SeedCommitRequest& request) {
  // Comes first because `seed_commit` writes as it goes: a wrong shape found there could follow
  // projects already written. Names, weights and links are not checked here; a project that fails
  // on those is reported in the commit's `errors`.
  check_draft(request.seeding);
  return seed_commit(*_session_or_404(request.session_id), request.seeding);
}

}  // namespace

// `seed_generate` is bound directly as it reads the form itself, while the commit goes through the
// handler above for its check.
http::Routes seeder_routes() {
  return {
      {"POST",
       "/seed/generate",
       seed_generate,
       {400, 502},
       http::Route::DESCRIBED,
       "Draft an institution's projects from a description, documents and a web search."},
      {"POST",
       "/seed/commit",
       commit,
       {400, 403, 409, 423},
       http::Route::DESCRIBED,
       "Write a reviewed draft into the graph."},
  };
}

// Closing Org Reflect declares 403 and 423, as the writing paths do, while closing Think declares
// neither. Status 423 stands for a locked organisation graph.
http::Routes think_routes() {
  return {
      {"POST", "/explore/think/start", start, http::Route::DESCRIBED,
       "Open a Think conversation, or resume the one left open."},
      {"POST", "/explore/think/turn", turn, http::Route::DESCRIBED, "One message to the philosopher."},
      {"POST", "/explore/think/close", close, http::Route::DESCRIBED,
       "End the conversation and propose what it adds to the graph."},
      {"POST", "/explore/think/refine", refine, http::Route::DESCRIBED, "Reword the proposals as the person asks."},
      {"POST",
       "/explore/think/review",
       review,
       {403, 423},
       http::Route::DESCRIBED,
       "Write the proposals to the graph."},
      {"POST", "/explore/leaves/start", leaves_start, http::Route::DESCRIBED,
       "Ask about the first Branch that nothing furthers yet."},
      {"POST",
       "/explore/leaves/turn",
       leaves_turn,
       {403, 423},
       http::Route::DESCRIBED,
       "Write the Leaves of an answer and ask about the next Branch."},
      {"POST",
       "/explore/add_leaves",
       add_leaves_route,
       {403, 423},
       http::Route::DESCRIBED,
       "Add Leaves under Branches at once."},
      {"GET", "/graph/vacuum?session_id", graph_vacuum, http::Route::DESCRIBED,
       "Whether the graph holds no Branch and no Leaf yet."},
      {"POST", "/explore/org-think/start", org_start, http::Route::DESCRIBED,
       "Open an Org Reflect conversation on the member's role."},
      {"POST", "/explore/org-think/turn", org_turn, http::Route::DESCRIBED, "One message in Org Reflect."},
      {"POST",
       "/explore/org-think/close",
       org_close,
       {403, 423},
       http::Route::DESCRIBED,
       "End Org Reflect and propose Branches for the member's section."},
      {"POST", "/explore/org-think/refine", org_refine, http::Route::DESCRIBED, "Reword Org Reflect's proposals."},
      {"POST",
       "/explore/org-think/review",
       org_review,
       {403, 423},
       http::Route::DESCRIBED,
       "Write Org Reflect's proposals to the member's section."},
  };
}

}  // namespace orrivane
