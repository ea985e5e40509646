// The schema check of a file met for the first time in a process reads only what the migrations may add to the tables
// that the file has. These files differ from a whole one where a narrower read could decide otherwise than a read of
// every table: each is brought up to date with just what it lacks, and one of another program is left as it is.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "graph_store/database.h"
#include "graph_store/schema.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testing::HasSubstr;

/// Every table of the file, and each of its members as "Table.member": its properties, and a rel table's pairs as
/// "Table.FROM A TO B".
std::set<std::string> catalog_of(Database& database) {
  std::set<std::string> catalog;
  for (const Row& table : database.execute("CALL show_tables() RETURN name, type", {})) {
    const std::string name = table.text("name");
    catalog.insert(name);
    for (const Row& property : database.execute(fmt::format("CALL table_info('{}') RETURN name", name), {})) {
      catalog.insert(name + "." + property.text("name"));
    }
    if (table.text("type") == "NODE") continue;
    for (const Row& pair : database.execute(fmt::format("CALL show_connection('{}') RETURN *", name), {})) {
      catalog.insert(
          fmt::format("{}.FROM {} TO {}", name, pair.text("source table name"), pair.text("destination table name")));
    }
  }
  return catalog;
}

/// A graph with a Leaf in it, closed, as this build leaves it.
Path whole_graph(std::string_view name) {
  const test::Graph graph(name);
  graph.leaf("garden", "Garden", "BOUGH_CARE");
  const Path path = graph.driver().db_path();
  graph.driver().close();
  return path;
}

/// The statements that an open as in a new process sends, but its reads of the catalog.
std::vector<std::string> written_as_it_opens(const Path& path) {
  forget_schema(path);
  const std::shared_ptr<Connection> connection = Connection::to(path);
  std::vector<Connection::Statement> sent;
  connection->record_statements(&sent);
  connection->open();
  connection->record_statements(nullptr);
  std::vector<std::string> written;
  for (const Connection::Statement& statement : sent) {
    if (!statement.cypher.starts_with("CALL ")) written.push_back(statement.cypher);
  }
  return written;
}

struct LeftFile {
  std::string name;
  std::vector<std::string> change;   ///< Sent to the library on a whole graph, as an earlier build or its owner did.
  std::vector<std::string> written;  ///< What the open is to send.
  std::set<std::string> kept;        ///< What the file still has that a whole one has not.
  std::set<std::string> left_out;    ///< What a whole file has that this one still lacks.
};

void PrintTo(const LeftFile& left, std::ostream* out) { *out << left.name; }

class SchemaCheck : public testing::TestWithParam<LeftFile> {};

TEST_P(SchemaCheck, SendsJustWhatTheFileLacks) {
  const LeftFile& left = GetParam();
  const Path path = whole_graph(left.name);
  std::set<std::string> whole;
  {
    Database database(path);
    whole = catalog_of(database);
    for (const std::string& statement : left.change) database.execute(statement, {});
    database.execute("CHECKPOINT", {});
  }
  ASSERT_FALSE(fs::exists(log_path_of(path)));

  EXPECT_THAT(written_as_it_opens(path), ElementsAreArray(left.written));
  if (left.written.empty()) {
    EXPECT_FALSE(fs::exists(log_path_of(path))) << "nothing was written to the log";
  }
  Database database(path);
  const std::set<std::string> now = catalog_of(database);
  std::set<std::string> kept;
  std::ranges::set_difference(now, whole, std::inserter(kept, kept.end()));
  std::set<std::string> left_out;
  std::ranges::set_difference(whole, now, std::inserter(left_out, left_out.end()));
  EXPECT_EQ(kept, left.kept);
  EXPECT_EQ(left_out, left.left_out);
  EXPECT_EQ(database.execute("MATCH (p:Project {id: 'garden'}) RETURN p.name AS name", {}).texts("name"),
            std::vector<std::string>{"Garden"});
}

INSTANTIATE_TEST_SUITE_P(
    FilesLeftSo, SchemaCheck,
    testing::Values(
        LeftFile{.name = "lacking_a_property_that_a_migration_adds",
                 .change = {"ALTER TABLE Project DROP seen"},
                 .written = {"ALTER TABLE Project ADD seen BOOLEAN DEFAULT false"}},
        LeftFile{.name = "lacking_a_pair_that_a_migration_adds",
                 .change = {"ALTER TABLE FURTHERS DROP FROM AffectedParty TO BasalEnd"},
                 .written = {"ALTER TABLE FURTHERS ADD FROM AffectedParty TO BasalEnd"}},
        LeftFile{.name = "lacking_a_table",
                 .change = {"DROP TABLE CHOOSES"},
                 .written = {"CREATE REL TABLE CHOOSES(FROM DeliberationContext TO Decision, created_at INT64)"}},
        // Only a migration adds to a table that exists, as every earlier build did.
        LeftFile{.name = "lacking_a_property_that_no_migration_adds",
                 .change = {"ALTER TABLE Person DROP created_at"},
                 .left_out = {"Person.created_at"}},
        LeftFile{
            .name = "with_a_table_and_properties_of_its_own",
            .change = {"CREATE NODE TABLE Garden(id STRING PRIMARY KEY, soil STRING)", "CREATE (:Garden {id: 'g'})",
                       "ALTER TABLE Project ADD soil STRING", "ALTER TABLE FURTHERS ADD FROM Garden TO BasalEnd"},
            .kept = {"Garden", "Garden.id", "Garden.soil", "Project.soil", "FURTHERS.FROM Garden TO BasalEnd"}}),
    [](const testing::TestParamInfo<LeftFile>& info) { return info.param.name; });

/// A file whose tables bear this program's names, but not the basal ends' table, is another program's: it is refused
/// before anything is read of its tables, and left as it is.
TEST(SchemaCheck, LeavesAFileOfAnotherProgramWithTablesOfOurNamesAsItIs) {
  const Path path = paths::data_folder() / "other.db";
  std::set<std::string> before;
  {
    Database other(path);
    other.execute("CREATE NODE TABLE Project(id STRING PRIMARY KEY, title STRING)", {});
    other.execute("CREATE REL TABLE FURTHERS(FROM Project TO Project)", {});
    other.execute("CREATE (:Project {id: 'p'})", {});
    other.execute("CHECKPOINT", {});
    before = catalog_of(other);
  }
  std::vector<Connection::Statement> sent;
  {
    const std::shared_ptr<Connection> connection = Connection::to(path);
    connection->record_statements(&sent);
    EXPECT_THAT([&] { connection->open(); },
                testing::ThrowsMessage<StorageError>(HasSubstr(
                    fmt::format("The graph {} was made by another program, so it is left as it is.", path.string()))));
    connection->record_statements(nullptr);
  }
  EXPECT_EQ(sent.size(), 1) << "only its list of tables was read";
  EXPECT_FALSE(fs::exists(log_path_of(path)));
  Database other(path);
  EXPECT_EQ(catalog_of(other), before);
}

}  // namespace
}  // namespace orrivane
