/*
 * Starts real servers on local ports and speaks to them through WebClient, often in raw bytes. The
 * first test holds many handlers and connections open at once and then stops the server in steps;
 * the second sends input that must be refused before the handler sees it; the last takes one port
 * twice.
 */
#include "api/http/server.h"

#include <deque>
#include <latch>

#include <gmock/gmock.h>
#include <sys/resource.h>

#include "tests/harness/web_client.h"

namespace orrivane::http {
namespace {

using namespace std::chrono_literals;
using test::WebClient;

Response echo(const Request& request) { return {.body = request.client_host + ' ' + request.body}; }

TEST(Server, WaitingHandlersAndIdleConnectionsDelayNobody) {
  // Both ends of some 1,200 connections live in this one process, so the soft limit on descriptors
  // is raised to the hard one.
  rlimit descriptors{};
  getrlimit(RLIMIT_NOFILE, &descriptors);
  descriptors.rlim_cur = descriptors.rlim_max;
  setrlimit(RLIMIT_NOFILE, &descriptors);

  constexpr int WAITING = 200;
  // The first latch opens when all 200 handlers are inside at the same time; a server that ran
  // fewer at once would leave the test waiting here. The second holds them there until it is
  // released.
  std::latch all_waiting(WAITING);
  std::latch release(1);
  Server server([&](const Request& request) {
    if (request.target == "/wait") {
      all_waiting.count_down();
      release.wait();
    }
    return echo(request);
  });
  std::deque<WebClient> clients;
  for (int index = 0; index < WAITING + 1000; ++index) clients.emplace_back(server.port());
  for (int index = 0; index < WAITING; ++index) clients[index].send(WebClient::encode({"GET", "/wait"}));
  all_waiting.wait();

  EXPECT_EQ(WebClient(server.port()).request("POST", "/", 1).body, "127.0.0.1 1");

  clients.pop_front();  // Vanishes while its handler runs.
  // The handlers still wait, so stop() can't finish in no time, but from here on a new request
  // gets 503. Requests already taken are still answered with 200 after the release.
  EXPECT_FALSE(server.stop(0ms));
  EXPECT_EQ(clients.back().request("GET", "/").status, 503);
  release.count_down();
  EXPECT_TRUE(server.stop(60s));
  EXPECT_EQ(clients.front().receive().value().status, 200);
}

TEST(Server, RefusesWhatItCannotReadAndLivesOn) {
  std::atomic<int> served = 0;
  const Server server([&](const Request& request) { return ++served, echo(request); },
                      {.client_timeout = 500ms, .max_body_bytes = 100});
  // Status 0 stands for no reply at all: the last case sends 5 of its 10 bytes, then stalls past
  // the 500 ms limit. The chunk of 0xfff, or 4,095 bytes, passes the limit of 100 without any
  // content-length to tell of it.
  const std::pair<std::string, int> CASES[] = {
      {"\x16\x03\x01 nonsense\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\ncontent-length: minus\r\n\r\n", 400},
      {WebClient::encode({.method = "POST", .target = "/", .body = std::string(300'000, 'x')}), 413},
      {"POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\nfff\r\n" + std::string(0xfff, 'x') + "\r\n0\r\n\r\n", 413},
      {WebClient::encode({"GET", "/", {{"cookie", std::string(50'000, 'x')}}}), 431},
      {"POST / HTTP/1.1\r\ncontent-length: 10\r\n\r\nstall", 0},
  };
  for (const auto& [bytes, status] : CASES) {
    WebClient client(server.port());
    client.send(bytes);
    const std::optional<test::WebReply> reply = client.receive();
    EXPECT_EQ(reply ? reply->status : 0, status) << bytes.substr(0, 60);
  }
  EXPECT_EQ(served, 0);

  WebClient client(server.port());
  client.send("POST / HTTP/1.1\r\nexpect: 100-continue\r\ncontent-length: 2\r\n\r\n");
  EXPECT_EQ(client.receive().value().status, 100);
  client.send("ok");
  EXPECT_EQ(client.receive().value().body, "127.0.0.1 ok");
  EXPECT_EQ(client.request("POST", "/").status, 200);
}

TEST(Server, SaysWhenThePortIsTaken) {
  const Server first(echo);
  EXPECT_THAT([&] { Server(echo, {.port = first.port()}); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("the port is already in use")));
}

}  // namespace
}  // namespace orrivane::http
