// A person's graph whose log can't be merged as it opens: the open answers in a sentence, the log keeps every write,
// and another person's new graph opens meanwhile.

#include <gmock/gmock.h>

#include "graph_store/database.h"
#include "support/paths.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

/// The most memory that one graph may take, while it lasts.
struct MemoryLimit {
  explicit MemoryLimit(std::uint64_t bytes) { set_graph_memory_limit(bytes); }
  MemoryLimit(const MemoryLimit&) = delete;
  MemoryLimit& operator=(const MemoryLimit&) = delete;
  ~MemoryLimit() { set_graph_memory_limit(4ULL << 30); }
};

void add_leaves(Connection& conn, std::string_view prefix, int from, int count) {
  conn.execute(fmt::format("UNWIND range({}, {}) AS i CREATE (:Project {{id: '{}' + string(i), desc_text: $text + "
                           "string(i), status: 'ACTIVE'}})",
                           from, from + count - 1, prefix),
               {{"text", std::string(1500, 'm')}});
}

TEST(UnmergedLog, AnOpenWhoseMergeFailsIsToldInASentenceAndAnotherPersonOpensBesideIt) {
  const test::WebService service;
  {
    const test::Graph ann("ann");
    for (int batch = 0; batch < 4; ++batch) add_leaves(ann.conn(), "grown_", batch * 10000, 10000);
    // A graph that outgrew its pool merges its last write as it opens again with more, here for this read.
    ASSERT_EQ(ann.count("(:Project)"), 40000);
  }
  {
    // A write that the graph's merge, in the memory that one graph may have, can't follow: it is kept in the log.
    const MemoryLimit small(32ULL << 20);
    const test::Graph ann("ann");
    add_leaves(ann.conn(), "late_", 0, 2000);
    ASSERT_TRUE(std::filesystem::exists(log_path_of(paths::data_folder() / "ann.db")));

    const test::WebReply refused = service.post("/session/create", {{"name", "ann"}});
    EXPECT_EQ(refused.status, 500);
    EXPECT_THAT(refused.detail(),
                AllOf(HasSubstr("Cannot open the graph ann.db: its log could not be merged into its file: the merge "
                                "needs more memory than the store may give one graph (32 MB, GRAPH_MEMORY_LIMIT_MB"),
                      HasSubstr("Every acknowledged write is kept in its log"), Not(HasSubstr("exception"))));
    const test::WebReply carol = service.post("/session/create", {{"name", "carol"}});
    EXPECT_EQ(carol.status, 200) << carol.body;
  }
  const test::WebReply opened = service.post("/session/create", {{"name", "ann"}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(test::Graph("ann").count("(:Project)"), 42000);
}

}  // namespace
}  // namespace orrivane
