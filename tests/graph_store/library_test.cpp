// What the store relies on of the database library where its own layer cannot make the case: a read transaction held
// open on another of the library's connections.

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "lbug.hpp"
#include "support/paths.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

std::string outcome(lbug::main::Connection& connection, const std::string& cypher) {
  const auto result = connection.query(cypher);
  return result->isSuccess() ? "ok" : result->getErrorMessage();
}

/// A commit that takes the log past its size starts a checkpoint, which cannot start while another connection reads.
/// The commit is kept either way, so it says that it succeeded; the next commit after the read merges the log.
TEST(Library, ACommitWhoseCheckpointMustWaitForAnOpenReadSucceeds) {
  const Path path = paths::home() / "busy.db";
  lbug::main::SystemConfig config(64ULL << 20, /*maxNumThreads=*/1);
  config.forceCheckpointOnClose = false;
  config.checkpointThreshold = 64ULL << 10;
  {
    lbug::main::Database database(path.string(), config);
    lbug::main::Connection writer(&database), reader(&database);
    ASSERT_EQ(outcome(writer, "CREATE NODE TABLE N(id STRING, PRIMARY KEY(id))"), "ok");
    ASSERT_EQ(outcome(reader, "BEGIN TRANSACTION READ ONLY"), "ok");
    ASSERT_EQ(outcome(reader, "MATCH (n:N) RETURN count(n)"), "ok");
    ASSERT_EQ(outcome(writer, "BEGIN TRANSACTION"), "ok");
    ASSERT_EQ(outcome(writer, "UNWIND range(1, 20000) AS i CREATE (:N {id: 'n' + string(i)})"), "ok");
    EXPECT_EQ(outcome(writer, "COMMIT"), "ok");
    EXPECT_GT(fs::file_size(log_path_of(path)), config.checkpointThreshold) << "the log was merged all the same";
    ASSERT_EQ(outcome(reader, "COMMIT"), "ok");
    EXPECT_EQ(outcome(writer, "CREATE (:N {id: 'later'})"), "ok");
    EXPECT_FALSE(fs::exists(log_path_of(path))) << "the next commit did not merge the log";
  }
  lbug::main::Database database(path.string(), config);
  lbug::main::Connection connection(&database);
  EXPECT_EQ(connection.query("MATCH (n:N) RETURN count(n)")->getNext()->getValue(0)->getValue<std::int64_t>(), 20001);
}

}  // namespace
}  // namespace orrivane
