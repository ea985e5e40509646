#include <gmock/gmock.h>

#include "api/http/openapi.h"
#include "tests/harness/service.h"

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

}  // namespace
}  // namespace orrivane
