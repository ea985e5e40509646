#include <gmock/gmock.h>

#include "api/http/openapi.h"
#include "support/regex.h"
#include "support/text.h"
#include "tests/harness/described_reply.h"
#include "tests/harness/service.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

// A success body that no model declares is one whose keys vary; a client's author then has only the words of the
// operation's description to go on, so every such operation has them.
TEST(TheDescription, SaysInWordsWhatEveryReplyOfNoDeclaredShapeHolds) {
  const test::WebService service;
  const Json api = service.get("/openapi.json").json();
  std::size_t operations = 0;
  std::vector<std::string> unexplained;
  for (const auto& [path, methods] : api["paths"].items()) {
    for (const auto& [method, operation] : methods.items()) {
      ++operations;
      const Json::json_pointer schema("/responses/200/content/application~1json/schema/description");
      const bool undeclared = operation.value(schema, "") == http::UNDECLARED_REPLY;
      if (undeclared && operation.value("description", "").empty()) unexplained.push_back(method + " " + path);
    }
  }
  EXPECT_GT(operations, 200U);
  EXPECT_THAT(unexplained, testing::IsEmpty());
}

// A generated client meets these on any operation before the service reads its request: each is in its description.
TEST(TheDescription, ListsWhatTheServerAnswersBeforeAnyHandlerOnEveryOperation) {
  const test::WebService service;
  const Json api = service.get("/openapi.json").json();
  const Regex PLACE(R"(\{[^}]+\})");
  std::vector<std::string> undescribed;
  for (const auto& [path, methods] : api["paths"].items()) {
    const std::string target = PLACE.replace(path, "a");
    for (const auto& [method, operation] : methods.items()) {
      const std::string verb = text::upper(method);
      const std::pair<std::string, http::Request> REQUESTS[] = {
          {"a NUL", {verb, target + "?at=%00"}},
          {"headers too large", {verb, target, {{"cookie", std::string(50'000, 'x')}}}},
      };
      for (const auto& [what, request] : REQUESTS) {
        test::WebClient client(service.port());
        client.send(test::WebClient::encode(request));
        const std::optional<test::WebReply> reply = client.receive();
        ASSERT_TRUE(reply) << verb << ' ' << path << ": " << what;
        EXPECT_NE(reply->status, 200) << verb << ' ' << path << ": " << what;
        for (std::string& fault : test::undescribed(api, verb, target, *reply)) undescribed.push_back(std::move(fault));
      }
    }
  }
  EXPECT_THAT(undescribed, testing::IsEmpty());
}

}  // namespace
}  // namespace orrivane
