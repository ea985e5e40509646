#include "api/core/who_pays.h"
#include "api/http/message.h"
#include "api/organisation_mediation/mediation.h"
#include "api/organisation_mediation/routes.h"
#include "engine/organisation/precedents.h"
#include "graph_store/genesis.h"
#include "vantage_engine/mediator.h"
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
ORRIVANE_MODEL(MediateSetMaximRequest, (std::string, maxim));

Json outcome(const MediationActionResult& result) {
  if (!result.ok) throw http::Error(400, result.error);
  return result;
}

Json mediate_create(const MediateCreateRequest& req) {
  const std::shared_ptr<KuzuDriver> driver = _org_driver();
  initialize_manifold_schema_kuzu(*driver);
  const std::string id =
      create_web_mediation_session(*driver, upsert_node, req.stakeholder_a, req.stakeholder_b, req.case_summary);
  return {{"session_id", id}, {"phase", "PENDING"}};
}

Json mediate_get_session(const std::string& session_id) {
  Json session = get_web_session_state(*_org_driver(), session_id);
  if (session.empty()) throw http::Error(404, "Session not found.");
  return session;
}

Json mediate_pending(const std::string& contributor_tag) {
  const std::shared_ptr<KuzuDriver> driver = _org_driver();
  initialize_manifold_schema_kuzu(*driver);
  return {{"invitations", get_pending_web_invitations(*driver, contributor_tag)}};
}

Json mediate_join(const std::string& session_id, const MediateJoinRequest& req) {
  return outcome(join_web_mediation_session(*_org_driver(), session_id, req.contributor_tag));
}

Json mediate_decline(const std::string& session_id, const MediateJoinRequest& req) {
  return outcome(decline_web_mediation_session(*_org_driver(), session_id, req.contributor_tag));
}

Json mediate_abandon(const std::string& session_id, const MediateJoinRequest& req) {
  return outcome(abandon_web_mediation_session(*_org_driver(), session_id, req.contributor_tag));
}

Json mediate_turn(const std::string& session_id, const MediateTurnRequest& req) {
  _authorize_by_contributor(req.contributor_tag);
  const std::shared_ptr<KuzuDriver> driver = _org_driver();
  require_party(*driver, session_id, req.contributor_tag);
  return mediation_web_turn(*driver, _org_call_llm, session_id, req.contributor_tag, req.message,
                            load_org_precedents("org"));
}

Json mediate_objection(const std::string& session_id, const MediateObjectionRequest& req) {
  _authorize_by_contributor(req.contributor_tag);
  const std::shared_ptr<KuzuDriver> driver = _org_driver();
  require_party(*driver, session_id, req.contributor_tag);
  return object_to_account(*driver, session_id, req.contributor_tag, req.objection);
}

Json mediate_phase_confirm(const std::string& session_id, const MediateJoinRequest& req) {
  const std::shared_ptr<KuzuDriver> driver = _org_driver();
  require_party(*driver, session_id, req.contributor_tag);
  return confirm_phase_advance(*driver, session_id, req.contributor_tag);
}

Json mediate_set_maxim(const std::string& session_id, const MediateSetMaximRequest& req) {
  return agree_on_maxim(*_org_driver(), session_id, req.maxim);
}

}  // namespace

http::Routes mediation_routes() {
  return {
      {"POST", "/mediate/session/create", mediate_create},
      {"GET", "/mediate/session/{session_id}", mediate_get_session},
      {"GET", "/mediate/pending/{contributor_tag}", mediate_pending},
      {"POST", "/mediate/session/{session_id}/join", mediate_join},
      {"POST", "/mediate/session/{session_id}/decline", mediate_decline},
      {"POST", "/mediate/session/{session_id}/abandon", mediate_abandon},
      {"POST", "/mediate/session/{session_id}/turn", mediate_turn},
      {"POST", "/mediate/session/{session_id}/objection", mediate_objection},
      {"POST", "/mediate/session/{session_id}/phase-confirm", mediate_phase_confirm},
      {"POST", "/mediate/session/{session_id}/set-maxim", mediate_set_maxim},
  };
}

}  // namespace orrivane
