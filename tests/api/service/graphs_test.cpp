#include "api/core/graphs.h"

#include <gmock/gmock.h>

#include "graph_store/manifold.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

TEST(Graphs, BasalEndsThatCouldNotBeReadAreNeitherGivenNorKept) {
  const test::Graph graph("ends");
  graph.break_column("BasalEnd", "name");
  EXPECT_THROW((void)_get_fen_embeddings("~/.qrv-kg/ends.db"), GraphError);

  graph.conn().execute("ALTER TABLE BasalEnd RENAME broken_name TO name");
  EXPECT_EQ(_get_fen_embeddings("~/.qrv-kg/ends.db")->size(), MANIFOLD_SIZE);
}

}  // namespace
}  // namespace orrivane
