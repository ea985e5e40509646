#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/ordered_map.h"

namespace orrivane::test {

/// A plain HTTP server on 127.0.0.1. Each connection has a thread, so a handler may block for as long as it likes.
class LoopbackServer {
 public:
  struct Request {
    std::string target;
    OrderedMap<std::string> headers;  ///< Names are in lower case.
    std::string body;
  };
  struct Response {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    bool break_halfway = false;
    std::optional<int> retry_after;  ///< Seconds, sent as Retry-After.
  };
  using Handler = std::function<Response(const Request&)>;

  /// Port 0 takes any that is free.
  explicit LoopbackServer(Handler handler, int port = 0);
  /// Closes every connection, and waits for the handlers that are running.
  ~LoopbackServer();

  /// "http://127.0.0.1:PORT"
  std::string url() const;
  /// How many it has accepted.
  int connections() const;

 private:
  class Running;
  std::unique_ptr<Running> running_;
};

}  // namespace orrivane::test
