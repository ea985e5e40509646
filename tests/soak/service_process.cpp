#include "tests/soak/service_process.h"

#include <csignal>
#include <system_error>

#include "support/text.h"

namespace orrivane::test {

ServiceProcess::ServiceProcess()
    : program_("orrivane_api", {"--port", "0"}),
      port_(std::stoi(text::after(program_.read_until("in your browser"), "http://127.0.0.1:"))) {}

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
  program_.wait();
}

}  // namespace orrivane::test
