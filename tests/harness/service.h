#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "api/http/server.h"
#include "tests/harness/web_client.h"

namespace orrivane::test {

/// The whole service on a free loopback port, in the current sandbox and in this process. To get at a session's
/// graph, make a `test::Graph` of the same name: "individual", "org" or "test" for the configured ones.
class WebService {
 public:
  /// Where `own` is asked in place of the service.
  static constexpr std::string_view OWN_TARGET = "/own";

  /// `own`, when given, answers every request to `OWN_TARGET`, on the threads and connections of the service's server
  /// as its requests are answered: what a request costs without the service's own work is measured so.
  explicit WebService(http::Handler own = nullptr);
  ~WebService();

  /// As a new start would: every session is gone and every graph that only the service held is closed.
  void restart();

  std::uint16_t port() const { return server_->port(); }

  /// Each over a connection of its own, so from any thread. A reply that the service's own /openapi.json doesn't
  /// describe fails the test.
  WebReply request(std::string_view method, std::string_view target, const Json& body = nullptr) const;
  WebReply get(std::string_view target) const { return request("GET", target); }
  WebReply post(std::string_view target, const Json& body = nullptr) const { return request("POST", target, body); }

  /// Opens a session and returns its id. Throws when that is refused.
  std::string open(const Json& body = Json::object()) const;
  std::string open_as_member(std::string_view tag) const;

  /// Gives ann's asynchronous mediation `case_id` the maxim, then has bo sign it off on his copy and hand it back to
  /// her: her sign-off would close it.
  void signed_off_by_bo(std::string_view case_id, std::string_view maxim) const;

 private:
  void stop();
  const Json& description() const;

  const http::Handler own_;
  std::unique_ptr<http::Server> server_;
  mutable std::once_flag described_;
  mutable Json description_;
};

}  // namespace orrivane::test
