/*
 * Answers the HTTP routes of deliberation contexts, from creating one to closing it and reading
 * the cutoff lock. A handler finds the session first, because the decision graph is chosen from
 * it, and then leaves the work to the engine's deliberation functions. Creating a context also
 * records its id and problem in the session's `dialogue_state`, but the handlers that act on an
 * existing context take its id from the request. The close and cutoff handlers turn one kind of
 * engine exception each into a 400.
 */
#include "api/core/who_pays.h"
#include "api/decide/decision.h"
#include "api/http/message.h"
#include "api/organisation_mediation/routes.h"
#include "engine/organisation/deliberation.h"
#include "engine/organisation/deliberation_lock.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(CreateContextRequest, (std::string, session_id), (std::string, problem_statement));

ORRIVANE_MODEL(LinkOptionRequest,
               (std::string, session_id),
               (std::string, context_id),
               (std::string, manifold_point_id),
               (std::string, verdict));

ORRIVANE_MODEL(CloseContextRequest,
               (std::string, session_id),
               (std::string, context_id),
               (std::string, chosen_option_text),
               (std::string, rationale, ""));

ORRIVANE_MODEL(SetCutoffRequest, (std::string, session_id), (std::int64_t, cutoff_at_ms));

ORRIVANE_MODEL(ContextCreated, (bool, ok), (std::string, context_id));
ORRIVANE_MODEL(OptionLinked, (bool, ok));
ORRIVANE_MODEL(ContextClosed, (bool, ok), (std::string, decision_id));
ORRIVANE_MODEL(CutoffSet, (bool, ok), (std::string, context_id), (std::int64_t, cutoff_at_ms));
ORRIVANE_MODEL(PermittedOptions, (std::string, context_id), (std::vector<PermittedOption>, permitted_options));

ContextCreated org_context_create(const CreateContextRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const std::string context_id =
      create_deliberation_context(*driver, request.problem_statement, session->orrivane_mode);
  // Written after the engine call has returned, so a creation that throws leaves the session's
  // previous entries in place. The two must change together: the problem text belongs to the id
  // beside it.
  session->dialogue_state["active_decide_context_id"] = context_id;
  session->dialogue_state["active_decide_problem"] = request.problem_statement;
  session->touch();
  return {.ok = true, .context_id = context_id};
}

OptionLinked org_context_link_option(const LinkOptionRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const bool linked = link_option_to_context(*driver, request.context_id, request.manifold_point_id, request.verdict);
  session->touch();
  // A link that the engine did not make comes back as false and goes out as `ok` false in an
  // ordinary answer, not as an HTTP error.
  return {.ok = linked};
}

// Unlike creating, linking and closing, this read does not call `touch()` on the session.
PermittedOptions org_context_permitted(const std::string& context_id, const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  return {.context_id = context_id, .permitted_options = get_permitted_options(*driver, context_id)};
}

ContextClosed org_context_close(const CloseContextRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  std::string decision_id;
  try {
    decision_id =
        close_deliberation_context(*driver, request.context_id, request.chosen_option_text, request.rationale);
  } catch (const UnknownContext& error) {
    // `UnknownContext` alone is answered as the caller's mistake; another exception passes through
    // unchanged, and in both cases `touch()` is skipped.
    throw http::Error(400, error.what());
  }
  session->touch();
  return {.ok = true, .decision_id = decision_id};
}

Json org_context_state(const std::string& context_id, const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  return get_deliberation_context_state(*driver, context_id);
}

CutoffSet org_context_set_cutoff(const std::string& context_id, const SetCutoffRequest& request) {
  const HeldSession session = _session_or_404(request.session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  try {
    set_deliberation_cutoff(*driver, context_id, request.cutoff_at_ms);
  } catch (const std::invalid_argument& error) {
    throw http::Error(400, error.what());
  }
  // Echoes the requested cutoff without reading it back from the graph; this point is reached when
  // the engine took the value without throwing.
  return {.ok = true, .context_id = context_id, .cutoff_at_ms = request.cutoff_at_ms};
}

Json org_gate_state(const std::string& session_id) {
  const HeldSession session = _session_or_404(session_id);
  const std::shared_ptr<KuzuDriver> driver = decision_graph(*session);
  const std::optional<LockedContext> locked = _get_active_locked_context(*driver);
  // An unlocked graph answers `locked` alone. The other two keys are absent, not null, so a reader
  // must test `locked` first.
  if (!locked) return {{"locked", false}};
  return {{"locked", true}, {"context_id", locked->id}, {"cutoff_at", locked->cutoff_at}};
}

}  // namespace

// A pattern names the handler's arguments in their order, path parts in braces and then the query
// value after `?`. The 400 lists match what the close and cutoff handlers throw themselves. The
// two handlers that return bare `Json` carry a written description, since their return type names
// no fields.
http::Routes context_routes() {
  return {
      {"POST", "/org/context/create", org_context_create},
      {"POST", "/org/context/link-option", org_context_link_option},
      {"GET", "/org/context/{context_id}/permitted?session_id", org_context_permitted},
      {"POST", "/org/context/close", org_context_close, {400}},
      {"GET", "/org/context/{context_id}/state?session_id", org_context_state, http::Route::DESCRIBED,
       "The context's `context_id`, `state`, `problem_statement`, `permitted_count`, `vetoed_count` and `decision_id` "
       "(null until it is closed); for an unknown context only `error`, which says so."},
      {"POST", "/org/context/{context_id}/cutoff", org_context_set_cutoff, {400}},
      {"GET", "/org/gate-state?session_id", org_gate_state, http::Route::DESCRIBED,
       "Whether a context whose cutoff has passed locks the graph: `locked`, and when it is true the locking "
       "context's `context_id` and `cutoff_at`."},
  };
}

}  // namespace orrivane
