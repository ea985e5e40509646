/*
 * Runs the cascade that follows a ratified law, with its progress kept in four `cascade_` entries
 * of the session's `dialogue_state`. Ratifying stores the law and resets those entries, a run
 * fills the queue with the Leaves that the law flags, and a decision is applied to a queued Leaf
 * and recorded under its id. Completing empties the queue, and the status route reads the entries
 * back. A run must come before a decision, because a node outside the queue is refused.
 */
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/decide/decision.h"
#include "api/editor/guards.h"
#include "api/http/message.h"
#include "api/organisation_mediation/routes.h"
#include "engine/organisation/laws.h"
#include "graph_store/connection.h"
#include "graph_store/upsert.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(RatifyLawRequest,
               (std::string, session_id),
               (std::string, law_text),
               (std::string, proposer_id),
               (std::string, context_id, ""),
               (std::string, manifold_point_id, ""));

ORRIVANE_MODEL(CascadeRunRequest, (std::string, session_id), (std::string, law_id));

ORRIVANE_MODEL(CascadeDecisionRequest,
               (std::string, session_id),
               (std::string, node_id),
               (std::string, decision),
               (std::string, transform_name, ""),
               (std::string, transform_desc, ""),
               (std::vector<std::string>, transform_boughs, {}));

ORRIVANE_MODEL(CascadeCompleteRequest, (std::string, session_id));

ORRIVANE_MODEL(LawRatified, (bool, ok), (std::string, law_id));
ORRIVANE_MODEL(CascadeRan,
               (bool, ok),
               (std::string, law_id),
               (std::vector<CascadeFlag>, flagged),
               (std::int64_t, count));
ORRIVANE_MODEL(CascadeDecided,
               (bool, ok),
               (std::string, node_id),
               (std::string, decision),
               (std::optional<std::string>, new_node_id));
/// The decisions are kept as they were sent: each decided Leaf's id to its decision.
ORRIVANE_MODEL(CascadeCompleted, (bool, ok), (Json, decisions));
/// The queue holds the flagged Leaves of the last run, as it answered them.
ORRIVANE_MODEL(CascadeStatus,
               (bool, cascade_pending),
               (std::string, cascade_law_id),
               (std::int64_t, queue_count),
               (Json, cascade_queue),
               (Json, cascade_decisions));

/// The key's value, or its new session's default when it is missing or of another kind.
Json state_or(const OrrivaneSession& session, std::string_view key, const Json& fallback) {
  // Comparing types lets the callers use `.get<bool>()` and the like without a further check: a
  // string stored under `cascade_pending`, for example, reads as false. The result is a copy, so a
  // temporary fallback may end with the call.
  const Json& value = json::at(session.dialogue_state, key);
  return value.type() == fallback.type() ? value : fallback;
}

LawRatified org_ratify_law(const RatifyLawRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const std::string law_id = create_ratified_law(*driver, request.law_text, request.proposer_id, request.context_id,
                                                 request.manifold_point_id);
  Json& state = session->dialogue_state;
  // All four entries are reset together once the law is stored, so a new law inherits neither
  // queue nor decisions from the one before. With the queue empty, a decision is refused until a
  // run has flagged something.
  state["cascade_pending"] = true;
  state["cascade_law_id"] = law_id;
  state["cascade_queue"] = Json::array();
  state["cascade_decisions"] = Json::object();
  session->touch();
  return {.ok = true, .law_id = law_id};
}

CascadeRan org_cascade_run(const CascadeRunRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  // An unknown law would be told as one that constrains nothing, and its cascade's decisions tied to no law.
  if (!node_exists(driver->conn(), "RatifiedLaw", request.law_id)) {
    throw http::Error(404, fmt::format("No ratified law {} in this graph.", request.law_id));
  }
  std::vector<CascadeFlag> flagged;
  try {
    flagged = run_law_cascade(*driver, request.law_id);
  } catch (const CascadeNotAssessed&) {
    throw model_unanswered("The law's cascade could not be assessed");
  }
  // Reached only after the run succeeded, so a failed assessment leaves the earlier queue and law
  // id as a matching pair. They must be replaced together, because a decision takes its law from
  // the session and not from the request. The stored flags must keep their `node_id`, by which
  // decisions find them.
  session->dialogue_state["cascade_queue"] = flagged;
  session->dialogue_state["cascade_law_id"] = request.law_id;
  session->touch();
  return {.ok = true, .law_id = request.law_id, .flagged = flagged, .count = std::ssize(flagged)};
}

CascadeDecided org_cascade_decide(const CascadeDecisionRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const std::string law_id = json::text(session->dialogue_state, "cascade_law_id");
  if (law_id.empty()) throw http::Error(400, "No active cascade law in session.");
  // Only an end that the law flagged is the cascade's to decide: any other is somebody's Leaf that no law touched.
  const Json& queue = json::at(session->dialogue_state, "cascade_queue");
  // A queue that is missing or not an array counts as one that flagged nothing, so the request
  // ends in the 400 below.
  const bool flagged = queue.is_array() && std::ranges::any_of(queue, [&](const Json& flag) {
                         return json::text(flag, "node_id") == request.node_id;
                       });
  if (!flagged) {
    throw http::Error(400, fmt::format("Node '{}' was not flagged by the active law, so it is not the cascade's to "
                                       "decide.",
                                       request.node_id));
  }
  // A retired or transformed Leaf changes what a locked assessment is to weigh; keeping one writes nothing.
  const std::optional<CascadeDecision> decided = cascade_decision_named(request.decision);
  // The test for a value is needed because an empty optional also compares unequal to KEEP. A
  // decision name that gives no value skips the lock check and is left to `apply_cascade_decision`
  // to judge.
  if (decided && decided != CascadeDecision::KEEP) _assert_org_writable(*session, *driver);

  const CascadeDecisionResult result = apply_cascade_decision(
      *driver, request.node_id, request.decision, law_id,
      {.name = request.transform_name, .desc = request.transform_desc, .boughs = request.transform_boughs});
  if (!result.ok) throw http::Error(400, result.error.empty() ? "Cascade decision failed." : result.error);

  Json& decisions = session->dialogue_state["cascade_decisions"];
  // A missing entry, or one of another kind, is replaced first, so that the write by node id has
  // an object to go into.
  if (!decisions.is_object()) decisions = Json::object();
  // Deciding the same node again overwrites its entry, so the last decision stands. The node stays
  // in the queue: with three flagged and one decided, the status still counts three.
  decisions[request.node_id] = request.decision;
  session->touch();
  return {.ok = true, .node_id = request.node_id, .decision = request.decision, .new_node_id = result.new_node_id};
}

CascadeCompleted org_cascade_complete(const CascadeCompleteRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  // Ends the cascade without asking whether each flagged Leaf was decided. The law id and the
  // decisions stay in the session, so the status can still show them, while the emptied queue
  // makes later decisions fail.
  session->dialogue_state["cascade_pending"] = false;
  session->dialogue_state["cascade_queue"] = Json::array();
  session->touch();
  return {.ok = true, .decisions = state_or(*session, "cascade_decisions", Json::object())};
}

CascadeStatus org_cascade_status(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  // Read once, so that the count and the queue in the answer come from the same array. A session
  // that never had a cascade gives not pending, an empty law id and a count of 0.
  const Json queue = state_or(*session, "cascade_queue", Json::array());
  return {
      .cascade_pending = state_or(*session, "cascade_pending", false).get<bool>(),
      .cascade_law_id = state_or(*session, "cascade_law_id", "").get<std::string>(),
      .queue_count = std::ssize(queue),
      .cascade_queue = queue,
      .cascade_decisions = state_or(*session, "cascade_decisions", Json::object()),
  };
}

}  // namespace

http::Routes law_routes() {
  return {
      {"POST", "/org/ratified-law/create", org_ratify_law},
      {"POST", "/org/cascade/run", org_cascade_run, {404, 502}},
      {"POST", "/org/cascade/decide", org_cascade_decide, {400, 403, 423}},
      {"POST", "/org/cascade/complete", org_cascade_complete},
      {"GET", "/org/cascade/status/{session_id}", org_cascade_status},
  };
}

}  // namespace orrivane
