/*
 * Sends real requests to short-lived servers on the loopback interface, to check that bytes and
 * statuses arrive unchanged and that failures carry the right kind. No failure's message may show
 * the "secret" in its address.
 */
#include "support/http_client.h"

#include <gmock/gmock.h>

#include "tests/harness/loopback_server.h"

namespace orrivane::http_client {
namespace {

using test::LoopbackServer;

auto fails_as(Failure::Kind kind) {
  return testing::Throws<Failure>(
      testing::AllOf(testing::Field(&Failure::kind, kind),
                     testing::Property(&Failure::what, testing::Not(testing::HasSubstr("secret")))));
}

TEST(HttpClient, CarriesAnyBytesAndAnyStatus) {
  const LoopbackServer echo([](const LoopbackServer::Request& request) {
    return LoopbackServer::Response{.status = 418, .body = request.headers.value_or("x-name", "") + request.body};
  });
  const std::string body(2'000'000, '\0');
  // Both parts of the address bring a slash for `join_url` to settle. The header goes out beyond
  // ASCII and the body is two million zero bytes, so nothing may treat a zero as the end.
  const Response response = post({.url = join_url(echo.url() + "/", "/"), .headers = {{"X-Name", "é"}}, .body = body});
  EXPECT_EQ(response.status, 418);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print both bodies.
  EXPECT_TRUE(response.body == "é" + body);
}

TEST(HttpClient, AFailureTellsItsKindAndNotTheAddress) {
  std::string url;
  {
    const LoopbackServer flood(
        [](const auto&) { return LoopbackServer::Response{.body = std::string(65 << 20, 'x')}; });
    url = flood.url() + "/?key=secret";
    // The server sends 65 MiB, more than the client takes, so even a good status ends as a
    // failure.
    EXPECT_THAT([&] { post({.url = url}); }, fails_as(Failure::Kind::OTHER));
  }
  // The server went with its scope, so the same address now has nobody listening.
  EXPECT_THAT([&] { post({.url = url}); }, fails_as(Failure::Kind::CONNECTION));
  EXPECT_THAT([] { post({.url = "file:///secret"}); }, fails_as(Failure::Kind::OTHER));
}

}  // namespace
}  // namespace orrivane::http_client
