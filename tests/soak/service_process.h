#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "tests/harness/program.h"
#include "tests/harness/web_client.h"

namespace orrivane::test {

/// How long any one request may take before it counts as a hang.
inline constexpr std::chrono::seconds PATIENCE{60};

/// The real service program, on a free loopback port, in the current sandbox. What it prints is read all the while, so
/// that it never waits for its terminal. It is killed at the end.
class ServiceProcess {
 public:
  ServiceProcess();
  ~ServiceProcess() { kill(); }

  /// Nothing when no reply came within `PATIENCE`, or the connection was refused or closed.
  std::optional<WebReply> request(std::string_view method, std::string_view target, const Json& body = nullptr) const;
  /// Sends these bytes as they stand, as one request.
  std::optional<WebReply> send(std::string_view bytes) const;

  /// What it printed since the last call.
  std::string take_output();
  /// The same, once that holds `expected` or `PATIENCE` has passed: what it prints as it answers may come after the
  /// answer.
  std::string take_output_holding(std::string_view expected);
  /// Ends it without a chance to tidy up.
  void kill();
  /// Its exit status, once it has ended.
  int wait();
  std::uint16_t port() const { return port_; }

 private:
  void stop_reading();

  Program program_;
  std::uint16_t port_;
  mutable std::mutex mutex_;
  std::string output_;
  std::jthread reader_;
};

/// How a failed expectation shows a reply.
inline void PrintTo(const WebReply& reply, std::ostream* out) { *out << reply.status << " " << reply.body; }

}  // namespace orrivane::test
