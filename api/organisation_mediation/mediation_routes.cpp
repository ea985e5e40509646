#include <algorithm>
#include <climits>

#include "api/core/graphs.h"
#include "api/core/unanswered.h"
#include "api/core/who_pays.h"
#include "api/http/message.h"
#include "api/organisation_mediation/mediation.h"
#include "api/organisation_mediation/mediation_steps.h"
#include "api/organisation_mediation/routes.h"
#include "api/pages/pages.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/genesis.h"
#include "support/text.h"
#include "vantage_engine/intake.h"
#include "vantage_engine/mediator.h"
#include "vantage_engine/party_directory.h"
#include "vantage_engine/phase_confirmation.h"
#include "vantage_engine/web_mediation.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(MediateCreateRequest,
               (std::string, stakeholder_a),
               (std::string, stakeholder_b),
               (std::string, case_summary, ""),
               (std::int64_t, token_limit, 2000));

ORRIVANE_MODEL(MediateJoinRequest, (std::string, contributor_tag));
ORRIVANE_MODEL(MediateTurnRequest, (std::string, contributor_tag), (std::string, message));
ORRIVANE_MODEL(MediateObjectionRequest, (std::string, contributor_tag), (std::string, objection));
ORRIVANE_MODEL(MediateSetMaximRequest, (std::string, contributor_tag), (std::string, maxim));
ORRIVANE_MODEL(MediateIntakeRequest, (std::int64_t, token_limit, 2000), (std::string, contributor_tag, ""));
ORRIVANE_MODEL(MediateRatifyRequest, (std::string, contributor_tag));
ORRIVANE_MODEL(PartyBriefRequest, (std::string, session_id), (std::string, contributor_tag, ""));

/// The engine's refusal of a step that the case as it stands does not allow. A case closed meanwhile answers as a
/// closed case does on every road.
MediationActionResult outcome(const MediationActionResult& result) {
  if (result.error == "Session already closed.") throw http::Error(409, std::string(CASE_CLOSED));
  if (!result.ok) throw http::Error(400, result.error);
  return result;
}

http::Response mediate_page() { return unstored_page("mediate.html"); }

ORRIVANE_MODEL(ContributorsReply, (std::vector<std::string>, contributors));
ORRIVANE_MODEL(PartyBriefReply, (std::string, contributor_tag), (std::string, brief),
               (std::optional<std::string>, refusal, std::nullopt));
ORRIVANE_MODEL(MediateCreateReply, (std::string, session_id), (std::string, phase));
ORRIVANE_MODEL(InvitationsReply, (std::vector<WebInvitation>, invitations));

/// Where the organisation's graph is missing nobody is in it, and reading makes none: the people of the device's own
/// graphs and of its projects are listed still.
ContributorsReply mediate_contributors() {
  const std::shared_ptr<KuzuDriver> driver = existing_org_driver();
  if (driver) initialize_manifold_schema_kuzu(*driver);
  return {.contributors = get_contributor_tags(driver.get())};
}

/// Written from the asking session's own graph, for its own contributor.
PartyBriefReply mediate_party_brief_endpoint(const PartyBriefRequest& req) {
  const HeldSession session = _session_or_404(req.session_id);
  const std::shared_ptr<KuzuDriver> driver = driver_of(*session);
  const std::string tag = text::or_else(session->contributor_tag, req.contributor_tag);
  if (tag.empty()) throw http::Error(400, "No contributor tag on this session.");
  // An empty brief is a model call that failed or was refused, which the page tells as such: a refusal with its reason.
  PartyBriefReply reply{.contributor_tag = tag};
  reply.brief =
      or_refusal([&] { return generate_party_brief(*driver, _org_call_llm, tag); }, reply.refusal).value_or("");
  return reply;
}

MediateCreateReply mediate_create(const MediateCreateRequest& req) {
  refuse_one_person_as_both(PersonName::read(req.stakeholder_a), PersonName::read(req.stakeholder_b));
  const std::shared_ptr<KuzuDriver> driver = _org_driver();
  initialize_manifold_schema_kuzu(*driver);
  const std::string id =
      create_web_mediation_session(*driver, upsert_node, req.stakeholder_a, req.stakeholder_b, req.case_summary);
  return {.session_id = id, .phase = "PENDING"};
}

/// Only to one of its two parties: a case's id tells little more than the second it was opened.
MediationSessionState mediate_get_session(const std::string& session_id, const std::string& contributor_tag) {
  const std::shared_ptr<KuzuDriver> driver = existing_org_driver();
  require_case(driver.get(), session_id, contributor_tag, CaseNeed::ANY_PHASE);
  return session_state(get_web_session_state(*driver, session_id));
}

/// The tag is read as a name, as every other road of a case reads it, and finds the invitations of its key.
InvitationsReply mediate_pending(const std::string& contributor_tag) {
  const PersonName invited = PersonName::read(contributor_tag);
  const std::shared_ptr<KuzuDriver> driver = existing_org_driver();
  if (!driver) return {};
  initialize_manifold_schema_kuzu(*driver);
  return {.invitations = get_pending_web_invitations(*driver, invited.text())};
}

/// The organisation's graph, where the open case `session_id` lives, and the party whom the tag names there: a road
/// that changes a case answers each of its conditions as `require_case` does, and where the graph is missing, so is
/// the case, and none is made for it.
struct OpenCase {
  std::shared_ptr<KuzuDriver> driver;
  std::string party;
};
OpenCase open_case(const std::string& session_id, std::string_view contributor_tag, CaseNeed need = CaseNeed::OPEN) {
  std::shared_ptr<KuzuDriver> driver = existing_org_driver();
  std::string party = require_case(driver.get(), session_id, contributor_tag, need);
  return {.driver = std::move(driver), .party = std::move(party)};
}

MediationActionResult mediate_join(const std::string& session_id, const MediateJoinRequest& req) {
  return outcome(
      join_web_mediation_session(*open_case(session_id, req.contributor_tag).driver, session_id, req.contributor_tag));
}

MediationActionResult mediate_decline(const std::string& session_id, const MediateJoinRequest& req) {
  return outcome(decline_web_mediation_session(*open_case(session_id, req.contributor_tag).driver, session_id,
                                               req.contributor_tag));
}

MediationActionResult mediate_abandon(const std::string& session_id, const MediateJoinRequest& req) {
  return outcome(abandon_web_mediation_session(*open_case(session_id, req.contributor_tag).driver, session_id,
                                               req.contributor_tag));
}

MediatorTurnResult mediate_turn(const std::string& session_id, const MediateTurnRequest& req) {
  const auto [driver, party] = open_case(session_id, req.contributor_tag);
  _authorize_by_contributor(req.contributor_tag);
  return talk_to_mediator(*driver, session_id, party, req.message);
}

ObjectionResult mediate_objection(const std::string& session_id, const MediateObjectionRequest& req) {
  const auto [driver, party] = open_case(session_id, req.contributor_tag);
  _authorize_by_contributor(req.contributor_tag);
  return object_to_account(*driver, session_id, party, req.objection);
}

PhaseConfirmResult mediate_phase_confirm(const std::string& session_id, const MediateJoinRequest& req) {
  const auto [driver, party] = open_case(session_id, req.contributor_tag);
  require_intake_written(*driver, session_id);
  return confirm_phase_advance(*driver, session_id, party);
}

MediateIntakeReply mediate_intake(const std::string& session_id, const MediateIntakeRequest& req) {
  // The briefs are written from both parties' graphs and paid for by the caller, who must be one of them.
  const auto [driver, party] = open_case(session_id, req.contributor_tag);
  _authorize_by_contributor(req.contributor_tag);
  const auto token_limit = static_cast<int>(std::clamp<std::int64_t>(req.token_limit, INT_MIN, INT_MAX));
  return _run_mediate_intake(*driver, session_id, token_limit, CaseGraph::SHARED);
}

Json mediate_ratify(const std::string& session_id, const MediateRatifyRequest& req) {
  // A completed case tells a sign-off sent again what came of it; an abandoned one refuses it as closed.
  const auto [driver, party] = open_case(session_id, req.contributor_tag, CaseNeed::ANY_PHASE);
  _authorize_by_contributor(req.contributor_tag);
  return _run_mediate_ratify(*driver, session_id, req.contributor_tag);
}

/// A new wording takes back both sign-offs, so only a party may give one.
AgreedMaxim mediate_set_maxim(const std::string& session_id, const MediateSetMaximRequest& req) {
  return agree_on_maxim(*open_case(session_id, req.contributor_tag).driver, session_id, req.maxim);
}

}  // namespace

http::Routes mediation_routes() {
  return {
      {"GET", "/mediate", mediate_page, http::Route::HIDDEN},
      {"GET", "/mediate/contributors", mediate_contributors},
      {"POST", "/mediate/party-brief", mediate_party_brief_endpoint, {400}},
      {"POST", "/mediate/session/create", mediate_create, {400, 409}},
      {"GET", "/mediate/session/{session_id}?contributor_tag", mediate_get_session, {400, 404, 409}},
      {"GET", "/mediate/pending/{contributor_tag}", mediate_pending, {400, 409}},
      {"POST", "/mediate/session/{session_id}/join", mediate_join, {400, 404, 409}},
      {"POST", "/mediate/session/{session_id}/decline", mediate_decline, {400, 404, 409}},
      {"POST", "/mediate/session/{session_id}/abandon", mediate_abandon, {400, 404, 409}},
      {"POST", "/mediate/session/{session_id}/intake", mediate_intake, {400, 404, 409, 502}},
      {"POST", "/mediate/session/{session_id}/turn", mediate_turn, {400, 404, 409}},
      {"POST", "/mediate/session/{session_id}/objection", mediate_objection, {400, 404, 409}},
      {"POST",
       "/mediate/session/{session_id}/phase-confirm",
       mediate_phase_confirm,
       {400, 404, 409},
       http::Route::DESCRIBED,
       PHASE_CONFIRMED},
      {"POST", "/mediate/session/{session_id}/set-maxim", mediate_set_maxim, {400, 404, 409}},
      {"POST",
       "/mediate/session/{session_id}/ratify",
       mediate_ratify,
       {400, 404, 409, 502},
       http::Route::DESCRIBED,
       RATIFIED},
  };
}

}  // namespace orrivane
