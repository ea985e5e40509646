/*
 * Runs the application behind a real HTTP server inside the test process and talks to it over
 * loopback. The constructor starts it through `restart`, which first clears what an earlier run
 * left in the process. Requests go through `request`, which checks the reply against the service's
 * own description; the helpers that open sessions and sign off a mediation are built on it.
 */
#include "tests/harness/service.h"

#include <gtest/gtest.h>

#include "api/application.h"
#include "api/core/graphs.h"
#include "session/manager.h"
#include "tests/harness/described_reply.h"

namespace orrivane::test {

WebService::WebService(http::Handler own) : own_(std::move(own)) { restart(); }

WebService::~WebService() { stop(); }

void WebService::restart() {
  stop();
  http::Handler service = application();
  if (own_) {
    // The whole target is compared, so "/own?x=1" still goes to the service. The handler uses
    // `own_` through `this`, so the server must be gone before this object is.
    service = [this, service = std::move(service)](const http::Request& request) {
      return request.target == OWN_TARGET ? own_(request) : service(request);
    };
  }
  server_ = std::make_unique<http::Server>(std::move(service));
}

void WebService::stop() {
  // The server goes first, so that no request opens a session while the others are being deleted.
  // Sessions and drivers don't belong to the server and would outlast it.
  server_.reset();
  for (const SessionSummary& session : session_manager.all_sessions())
    session_manager.delete_session(session.session_id);
  _drivers.clear();
}

WebReply WebService::request(std::string_view method, std::string_view target, const Json& body) const {
  WebReply reply = WebClient(port()).request(method, target, body);
  // ADD_FAILURE doesn't end the test, so the caller still gets the reply.
  for (const std::string& departure : undescribed(description(), method, target, reply)) ADD_FAILURE() << departure;
  return reply;
}

const Json& WebService::description() const {
  // Asked through a plain client, since `request` would come back here and wait for a call_once
  // that is still running. The description is fetched once and kept over a restart.
  std::call_once(described_, [&] { description_ = WebClient(port()).request("GET", "/openapi.json").json(); });
  return description_;
}

std::string WebService::open(const Json& body) const {
  const WebReply reply = post("/session/create", body);
  if (reply.status != 200) throw std::runtime_error("No session was opened: " + reply.body);
  return reply.json()["session_id"];
}

std::string WebService::open_as_member(std::string_view tag) const {
  return open({{"orrivane_mode", "organization"}, {"contributor_tag", tag}});
}

void WebService::signed_off_by_bo(std::string_view case_id, std::string_view maxim) const {
  const std::string closing = fmt::format("/mediate/async/session/{}", case_id);
  post(closing + "/set-maxim", {{"contributor_tag", "ann"}, {"maxim", maxim}});
  const auto hand_over = [&](std::string_view from, std::string_view to) {
    const Json sealed = post(closing + "/checkpoint/export", {{"contributor_tag", from}}).json();
    post("/mediate/async/session/checkpoint/import", {{"contributor_tag", to}, {"checkpoint", sealed["checkpoint"]}});
  };
  // The checkpoint carries the state between the two: the first hand-over brings bo the maxim to
  // ratify, the second brings ann his ratification.
  hand_over("ann", "bo");
  post(closing + "/ratify", {{"contributor_tag", "bo"}});
  hand_over("bo", "ann");
}

}  // namespace orrivane::test
