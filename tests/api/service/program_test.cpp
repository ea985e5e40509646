/*
 * Starts the service as a real process and drives it from outside, through its printed lines, its
 * HTTP port, signals and its exit code.
 */
#include "tests/harness/program.h"

#include <csignal>

#include <gmock/gmock.h>

#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

using testing::HasSubstr;

// std::stoi stops at the first character that is no digit, so text after the port is left out.
std::uint16_t port_of(test::Program& service) {
  return std::stoi(text::after(service.read_until("in your browser"), "http://127.0.0.1:"));
}

TEST(ServiceProgram, KeepsWhatItAcknowledgedHoweverItEnds) {
  for (const int signal : {SIGKILL, SIGINT, SIGTERM}) {
    test::Program service("orrivane_api", {"--port", "0"});
    test::WebClient client(port_of(service));
    // SIGKILL comes first in the loop, so only that round meets a device without a name; the two
    // later rounds find what was acknowledged before the kill.
    EXPECT_EQ(client.request("GET", "/user/setup-status").json()["needs_setup"], signal == SIGKILL);
    EXPECT_EQ(client.request("POST", "/user/setup", {{"name", "Ann"}}).status, 200);
    service.send_signal(signal);
    if (signal == SIGKILL) continue;
    service.read_until("[API SHUTDOWN]: Checkpointed and closed all drivers.");
    EXPECT_EQ(service.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "individual.db.wal"));
  }
}

TEST(ServiceProgram, SaysWhyItCannotStart) {
  test::Program first("orrivane_api", {"--port", "0"});
  test::Program second("orrivane_api", {"--port", std::to_string(port_of(first))});
  second.read_until("the port is already in use");
  EXPECT_EQ(second.wait(), 1);

  test::sandbox().configure("PHYSICS_ECHO", std::nullopt);
  test::Program unconfigured("orrivane_api", {"--port", "0"});
  EXPECT_THAT(unconfigured.read_until("Check your orrivane_config file."), HasSubstr("PHYSICS_ECHO"));
  EXPECT_EQ(unconfigured.wait(), 1);
}

}  // namespace
}  // namespace orrivane
