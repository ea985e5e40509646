#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/http/message.h"

namespace orrivane::test {

struct WebReply : http::Response {
  /// The body as JSON; null when it is none.
  Json json() const;
  /// The text of a refusal.
  std::string detail() const { return json::text(json(), "detail"); }
};

/// One real connection to a server on this machine. It sends whatever it is given, well-formed or not.
class WebClient {
 public:
  /// A reply that takes longer than `patience` counts as none.
  explicit WebClient(std::uint16_t port, std::optional<std::chrono::seconds> patience = std::nullopt);
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  /// A null `body` is none.
  WebReply request(std::string_view method, std::string_view target, const Json& body = nullptr);

  static std::string encode(const http::Request& request);
  void send(std::string_view bytes) const;
  /// The next reply; nothing when the server has closed the connection or kept us waiting too long.
  std::optional<WebReply> receive();

 private:
  bool read_more();

  int socket_;
  std::string received_;
};

}  // namespace orrivane::test
