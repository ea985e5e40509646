// A person's graph file damaged on the disk: every road that opens it answers with the sentence that names it damaged
// and says how to put a backup back, the file stays as it is, and everyone else's sessions go on.

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "support/files.h"
#include "support/paths.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

TEST(DamagedGraph, EveryRoadThatOpensItSaysSoAndNobodyElseNotices) {
  const test::WebService service;
  const std::string ann = service.open({{"name", "ann"}});
  const std::string bob = service.open({{"name", "bob"}});
  test::Graph("ann").leaf("choir", "Sing in the choir", "BOUGH_CARE");
  ASSERT_EQ(service.get("/graph/backup?session_id=" + ann).status, 200);  // Merged into the file, and sealed.

  const Path graph = paths::data_folder() / "ann.db";
  std::string damaged;
  Connection::to(graph)->while_closed([&] {
    damaged = files::read(graph).value();
    damaged[damaged.size() / 3] ^= 0x20;
    files::replace(graph, damaged);
  });

  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/session/create"},
           {"GET", "/nodes/list?session_id=" + ann},
           {"GET", "/tree/data?session_id=" + ann},
           {"GET", "/graph/health?session_id=" + ann},
           {"GET", "/graph/backup?session_id=" + ann},
       }) {
    SCOPED_TRACE(target);
    const test::WebReply reply =
        service.request(method, target, method == "POST" ? Json{{"name", "ann"}} : Json(nullptr));
    EXPECT_GE(reply.status, 500);
    EXPECT_THAT(reply.detail(), AllOf(HasSubstr("Cannot open the graph ann.db: its file is damaged"),
                                      HasSubstr("to put a backup back, close the service and the terminal"),
                                      Not(HasSubstr("exception"))));
    EXPECT_EQ(service.get("/nodes/list?session_id=" + bob).status, 200);
  }
  // A copy is checked as it is made: the refusal names the damaged source, and no copy is left.
  const test::WebReply copied = service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", "cy"}});
  EXPECT_EQ(copied.status, 500);
  EXPECT_THAT(copied.detail(), AllOf(HasSubstr("Cannot open the graph ann.db: its file is damaged"),
                                     HasSubstr("copy the backup over ann.db"), Not(HasSubstr("cy.db"))));
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "cy.db"));
  EXPECT_EQ(files::read(graph), damaged);
}

}  // namespace
}  // namespace orrivane
