/*
 * Settles who pays for a request's model calls by handing a key and model choices to the routing
 * and setting an authorization mode. Handlers with a session come through _session_or_404 or
 * session_in_use, which both run _apply_session_api_key; the contributor and demo functions serve
 * requests without one. What is loaded from a saved key is kept in the session, so later requests
 * reuse it.
 */
#include "api/core/who_pays.h"

#include "api/core/graphs.h"
#include "inference/base/request_context.h"
#include "inference/routing.h"
#include "support/text.h"

namespace orrivane {
namespace {

void hand_to_routing(const OwnerKey& key) {
  set_session_api_key(key.api_key);
  set_session_claude_model(key.claude_model);
  set_session_openai_model(key.openai_model);
  set_session_deepseek_model(key.deepseek_model);
}

// An unset field reads as empty here. Code that must tell "not loaded yet" from "loaded, but no
// key" has to look at session.api_key itself.
OwnerKey key_of(const OrrivaneSession& session) {
  return {session.api_key.value_or(""), session.claude_model.value_or(""), session.openai_model.value_or(""),
          session.deepseek_model.value_or("")};
}

/// A model that the saved key leaves open stays as the session has it.
void adopt(OrrivaneSession& session, const OwnerKey& saved) {
  const OwnerKey own = key_of(session);
  // Assigned even when the saved key is empty: the optional then holds a value, which keeps
  // _apply_session_api_key from loading the key again.
  session.api_key = saved.api_key;
  session.claude_model = text::or_else(saved.claude_model, own.claude_model);
  session.openai_model = text::or_else(saved.openai_model, own.openai_model);
  session.deepseek_model = text::or_else(saved.deepseek_model, own.deepseek_model);
}

}  // namespace

HeldSession _session_or_404(const std::string& session_id) try {
  HeldSession session = session_manager.require(session_id);
  // Comes before the key is applied, so a session on a deleted group is turned away before any
  // payer is set.
  refuse_deleted_group(graph_path(session->active_db));
  _apply_session_api_key(*session);
  return session;
} catch (const SessionNotFound& error) {
  throw http::Error(404, error.what());
}

HeldSession session_in_use(const std::string& session_id) {
  HeldSession session = _session_or_404(session_id);
  session->touch();
  return session;
}

void _apply_session_api_key(OrrivaneSession& session) {
  if (!session.api_key) adopt(session, load_session_key(session));
  // By now api_key holds a value, so an empty one means that no key was found. The fallback is
  // tried again on each request while it stays empty.
  if (session.api_key == "" && session.is_demo && _single_user_no_deployer()) {
    adopt(session, _single_user_fallback_apikey_data().value_or(OwnerKey{}));
  }
  const OwnerKey key = key_of(session);
  // Done whoever ends up paying, so an empty key is handed over too, along with the session's
  // model choices.
  hand_to_routing(key);

  if (!key.api_key.empty()) {
    set_inference_authorization(InferenceAuthMode::BYOK);
  } else if (operator_mode()) {
    set_inference_authorization(InferenceAuthMode::OPERATOR);
  } else if (session.is_demo && !_single_user_no_deployer()) {
    set_inference_authorization(InferenceAuthMode::DEMO, session.session_id);
  } else {
    set_inference_authorization(InferenceAuthMode::DENIED, session.is_demo ? session.session_id : "");
  }
}

void _authorize_by_session_id(const std::string& session_id) {
  if (const std::optional<HeldSession> session = session_manager.get(session_id)) _apply_session_api_key(**session);
}

void _authorize_by_contributor(std::string_view tag) {
  // A tag is read as a name before its key is: one that reaches another's files is refused.
  const std::string key = tag.empty() ? "" : load_owner_key(PersonName::read(tag)).api_key;
  set_session_api_key(key);
  // There is no last branch: without a key and outside operator mode no authorization is set, and
  // the request keeps what it had.
  if (!key.empty()) {
    set_inference_authorization(InferenceAuthMode::BYOK);
  } else if (operator_mode()) {
    set_inference_authorization(InferenceAuthMode::OPERATOR);
  }
}

void _authorize_demo_request(const http::Request& request) {
  // Requests without a client address share the one bucket "ip:unknown".
  std::string bucket = "ip:" + text::or_else(request.client_host, "unknown");
  if (!_single_user_no_deployer()) {
    set_inference_authorization(InferenceAuthMode::DEMO, std::move(bucket));
  } else if (const std::optional<OwnerKey> key = _single_user_fallback_apikey_data()) {
    authorize_with_key(*key);
  } else {
    set_inference_authorization(InferenceAuthMode::DENIED, std::move(bucket));
  }
}

bool demo_can_run() {
  if (_single_user_no_deployer()) return _single_user_fallback_apikey_data().has_value();
  return operator_can_pay();
}

void authorize_with_key(const OwnerKey& key) {
  hand_to_routing(key);
  set_inference_authorization(InferenceAuthMode::BYOK);
}

}  // namespace orrivane
