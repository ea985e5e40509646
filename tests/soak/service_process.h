#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "tests/harness/program.h"
#include "tests/harness/web_client.h"

namespace orrivane::test {

/// How long any one request may take before it counts as a hang.
inline constexpr std::chrono::seconds PATIENCE{60};

/// The real service program, on a free loopback port, in the current sandbox. It is killed at the end.
class ServiceProcess {
 public:
  ServiceProcess();

  /// Nothing when no reply came within `PATIENCE`, or the connection was refused or closed.
  std::optional<WebReply> request(std::string_view method, std::string_view target, const Json& body = nullptr) const;
  /// Sends these bytes as they stand, as one request.
  std::optional<WebReply> send(std::string_view bytes) const;

  /// What it printed since the last call. Call it now and then, or a talkative service stops.
  std::string take_output() { return program_.take_output(); }
  /// Ends it without a chance to tidy up.
  void kill();
  /// Its exit status, once it has ended.
  int wait() { return program_.wait(); }
  std::uint16_t port() const { return port_; }

 private:
  Program program_;
  std::uint16_t port_;
};

/// How a failed expectation shows a reply.
inline void PrintTo(const WebReply& reply, std::ostream* out) { *out << reply.status << " " << reply.body; }

}  // namespace orrivane::test
