#include "tests/soak/service_process.h"

#include <csignal>
#include <system_error>
#include <thread>
#include <utility>

#include "support/text.h"

namespace orrivane::test {

ServiceProcess::ServiceProcess()
    : program_("orrivane_api", {"--port", "0"}),
      port_(std::stoi(text::after(program_.read_until("in your browser"), "http://127.0.0.1:"))),
      reader_([this](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
          std::string printed = program_.take_output(/*patience_ms=*/100);
          const std::lock_guard held(mutex_);
          output_ += printed;
        }
      }) {}

std::string ServiceProcess::take_output() {
  const std::lock_guard held(mutex_);
  return std::exchange(output_, "");
}

std::string ServiceProcess::take_output_holding(std::string_view expected) {
  const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      const std::lock_guard held(mutex_);
      if (text::contains(output_, expected)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return take_output();
}

std::optional<WebReply> ServiceProcess::request(std::string_view method, std::string_view target,
                                                const Json& body) const {
  return send(WebClient::encode({.method = std::string(method),
                                 .target = std::string(target),
                                 .headers = {{"content-type", "application/json"}},
                                 .body = body.is_null() ? "" : json::compact(body)}));
}

std::optional<WebReply> ServiceProcess::send(std::string_view bytes) const {
  try {
    WebClient client(port_, PATIENCE);
    client.send(bytes);
    return client.receive();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void ServiceProcess::kill() {
  program_.send_signal(SIGKILL);
  wait();
}

int ServiceProcess::wait() {
  stop_reading();
  return program_.wait();
}

void ServiceProcess::stop_reading() {
  if (!reader_.joinable()) return;
  reader_.request_stop();
  reader_.join();
  const std::lock_guard held(mutex_);
  output_ += program_.take_output();
}

}  // namespace orrivane::test
