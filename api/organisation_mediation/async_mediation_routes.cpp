/*
 * Serves the steps of a mediation in which each party works on a copy of the case in their own
 * graph. Creating a case writes it to the creator's graph; a checkpoint import is what puts a copy
 * into the other party's. The other handlers start at `own_copy`, which finds the graph by the
 * contributor's tag and checks the case, and then hand the driver to the mediation engine. Nothing
 * is kept here between requests, so a case's state is read from the graph each time.
 */
#include <algorithm>
#include <climits>

#include "api/core/who_pays.h"
#include "api/http/message.h"
#include "api/organisation_mediation/mediation.h"
#include "api/organisation_mediation/mediation_steps.h"
#include "api/organisation_mediation/routes.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/connection.h"
#include "graph_store/values.h"
#include "vantage_engine/mediator.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(MediateAsyncCreateRequest,
               (std::string, stakeholder_a),
               (std::string, stakeholder_b),
               (std::string, contributor_tag),
               (std::string, case_summary, ""));

ORRIVANE_MODEL(MediateAsyncTurnRequest, (std::string, contributor_tag), (std::string, message));
// Both fields carry a default, so a body may leave them out; the tag goes to `own_copy` as it
// came.
ORRIVANE_MODEL(MediateAsyncIntakeRequest, (std::int64_t, token_limit, 2000), (std::string, contributor_tag, ""));
ORRIVANE_MODEL(MediateAsyncObjectionRequest, (std::string, contributor_tag), (std::string, objection));
ORRIVANE_MODEL(MediateAsyncPhaseConfirmRequest, (std::string, contributor_tag));
ORRIVANE_MODEL(MediateAsyncSetMaximRequest, (std::string, contributor_tag), (std::string, maxim));
ORRIVANE_MODEL(MediateAsyncRatifyRequest, (std::string, contributor_tag));

ORRIVANE_MODEL(MediateAsyncCreateReply, (std::string, session_id), (std::string, phase));

MediateAsyncCreateReply mediate_async_create(const MediateAsyncCreateRequest& req) {
  // Compared letter for letter, before either name is read: with "Ann" as stakeholder_a, a tag of
  // "ann" is refused here, though `own_copy` would later match the two.
  if (req.contributor_tag != req.stakeholder_a) {
    throw http::Error(400, "Async sessions must be created by stakeholder_a.");
  }
  const PersonName creator = PersonName::read(req.stakeholder_a);
  // Refused before the creator's graph is opened, so a case of one person against themselves
  // leaves nothing behind.
  refuse_one_person_as_both(creator, PersonName::read(req.stakeholder_b));
  const std::shared_ptr<KuzuDriver> driver = _async_mediate_driver(creator);
  // The case is kept only as it opens, in the intake: one that can't be moved there is not left behind as pending.
  std::string id;
  // `id` is set inside the transaction but declared outside it, since the reply needs it after the
  // commit.
  driver->conn().transaction([&] {
    id = create_web_mediation_session(*driver, upsert_node, req.stakeholder_a, req.stakeholder_b, req.case_summary);
    // The participants are stored as one text holding a JSON array, stakeholder_a first. The phase
    // written here is repeated by hand in the reply below, so the two must change together.
    require_saved(
        _med_save(*driver, id,
                  {{"phase", "INTAKE"},
                   {"status", "OPEN"},
                   {"participants", kuzu_safe_json_dumps(Json::array({req.stakeholder_a, req.stakeholder_b}))},
                   {"transport_mode", "ASYNC"}}));
  });
  return {.session_id = id, .phase = "INTAKE"};
}

/// The copy of the case that the tag's party keeps, and the party as that copy holds their name ("ANN" acts as "ann"):
/// each condition of the case is answered as on the web roads, and a case that the party keeps no copy of as
/// `NO_LOCAL_COPY`.
struct OwnCopy {
  // Shared ownership keeps the graph's driver alive for as long as a handler holds the copy.
  std::shared_ptr<KuzuDriver> driver;
  std::string party;
};
OwnCopy own_copy(const std::string& session_id, std::string_view contributor_tag, CaseNeed need) {
  std::shared_ptr<KuzuDriver> driver = _async_case_driver(contributor_tag, session_id);
  // The check borrows the driver by raw pointer, so it has to run before the driver is moved into
  // the result.
  std::string party = require_case(driver.get(), session_id, contributor_tag, need, NO_LOCAL_COPY);
  return {.driver = std::move(driver), .party = std::move(party)};
}

// Reading asks for no open case, unlike a turn, an intake or an objection.
MediationSessionState mediate_async_get_session(const std::string& session_id, const std::string& contributor_tag) {
  const OwnCopy copy = own_copy(session_id, contributor_tag, CaseNeed::ANY_PHASE);
  return session_state(get_web_session_state(*copy.driver, session_id));
}

MediatorTurnResult mediate_async_turn(const std::string& session_id, const MediateAsyncTurnRequest& req) {
  const auto [driver, party] = own_copy(session_id, req.contributor_tag, CaseNeed::OPEN);
  // Comes after `own_copy`, so a case refused there never gets as far as authorisation.
  _authorize_by_contributor(req.contributor_tag);
  return talk_to_mediator(*driver, session_id, party, req.message);
}

MediateIntakeReply mediate_async_intake(const std::string& session_id, const MediateAsyncIntakeRequest& req) {
  const auto [driver, party] = own_copy(session_id, req.contributor_tag, CaseNeed::OPEN);
  _authorize_by_contributor(req.contributor_tag);
  // Clamped before the cast, because a 64-bit limit may not fit an int: 3000000000 becomes
  // 2147483647, while 2000 passes unchanged.
  const int token_limit = static_cast<int>(std::clamp<std::int64_t>(req.token_limit, INT_MIN, INT_MAX));
  return _run_mediate_intake(*driver, session_id, token_limit, CaseGraph::OWN);
}

ObjectionResult mediate_async_objection(const std::string& session_id, const MediateAsyncObjectionRequest& req) {
  const auto [driver, party] = own_copy(session_id, req.contributor_tag, CaseNeed::OPEN);
  _authorize_by_contributor(req.contributor_tag);
  return object_to_account(*driver, session_id, party, req.objection);
}

PhaseConfirmResult mediate_async_phase_confirm(const std::string& session_id,
                                               const MediateAsyncPhaseConfirmRequest& req) {
  const auto [driver, party] = own_copy(session_id, req.contributor_tag, CaseNeed::OPEN);
  // Stands before the confirmation, so that a party can't confirm a phase whose intake isn't
  // written yet.
  require_intake_written(*driver, session_id);
  return confirm_phase_advance(*driver, session_id, party);
}

AgreedMaxim mediate_async_set_maxim(const std::string& session_id, const MediateAsyncSetMaximRequest& req) {
  // The temporary copy lives until the full expression ends, so its driver outlasts the call that
  // uses it.
  return agree_on_maxim(*own_copy(session_id, req.contributor_tag, CaseNeed::OPEN).driver, session_id, req.maxim);
}

Json mediate_async_ratify(const std::string& session_id, const MediateAsyncRatifyRequest& req) {
  const auto [driver, party] = own_copy(session_id, req.contributor_tag, CaseNeed::ANY_PHASE);
  _authorize_by_contributor(req.contributor_tag);
  return _run_mediate_ratify(*driver, session_id, req.contributor_tag);
}

}  // namespace

// A handler's first parameter takes `{session_id}` from the path; the second is the query's tag
// for the GET and the request body for the POSTs. Creating has no id in its path and lists no 404.
http::Routes async_mediation_routes() {
  return {
      {"POST", "/mediate/async/session/create", mediate_async_create, {400, 409}},
      {"GET", "/mediate/async/session/{session_id}?contributor_tag", mediate_async_get_session, {400, 404, 409, 502}},
      {"POST", "/mediate/async/session/{session_id}/turn", mediate_async_turn, {400, 404, 409, 502}},
      {"POST", "/mediate/async/session/{session_id}/intake", mediate_async_intake, {400, 404, 409, 502}},
      {"POST", "/mediate/async/session/{session_id}/objection", mediate_async_objection, {400, 404, 409, 502}},
      {"POST",
       "/mediate/async/session/{session_id}/phase-confirm",
       mediate_async_phase_confirm,
       {400, 404, 409, 502},
       http::Route::DESCRIBED,
       PHASE_CONFIRMED},
      {"POST", "/mediate/async/session/{session_id}/set-maxim", mediate_async_set_maxim, {400, 404, 409, 502}},
      {"POST",
       "/mediate/async/session/{session_id}/ratify",
       mediate_async_ratify,
       {400, 404, 409, 502},
       http::Route::DESCRIBED,
       RATIFIED},
  };
}

}  // namespace orrivane
