// A person's graph that an earlier build left, whose reading apart never ends or outgrows its memory: her first request
// is refused as damaged within the reader's time, the service answers others all the while and after, and her files
// are kept as they were.

#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/database.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/web_client.h"
#include "tests/soak/service_process.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

/// The least time that the store gives the reader of an earlier build's file, which the fixture's few MB barely add to.
constexpr auto READERS_TIME = std::chrono::seconds(60);

/// The person's own graph, as an earlier build left it: its file and a log of writes not yet merged into it.
struct EarlierGraph {
  Path file = paths::data_folder() / "individual.db";
  std::string bytes;
  std::string log;

  EarlierGraph() {
    const Path fixtures = "tests/graph_store/fixtures";
    fs::create_directories(file.parent_path());
    fs::copy_file(fixtures / "old_graph.db", file);
    fs::copy_file(fixtures / "old_graph.db.wal", log_path_of(file));
    bytes = files::read(file).value();
    log = files::read(log_path_of(file)).value();
  }

  /// Whether the file and its log are as they were, and nothing else of the reader's is left beside them.
  testing::AssertionResult kept() const {
    if (files::read(file) != bytes) return testing::AssertionFailure() << "the file changed";
    if (files::read(log_path_of(file)) != log) return testing::AssertionFailure() << "the log changed";
    for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path())) {
      if (text::contains(entry.path().filename().string(), ".reading-")) {
        return testing::AssertionFailure() << "the reader's copy was left: " << entry.path();
      }
    }
    return testing::AssertionSuccess();
  }
};

/// The reader's fault that the test asks for, by ORRIVANE_TEST_READER.
class AnEarlierBuildsGraph : public testing::TestWithParam<std::string> {};

/// `POST /session/create` for the person whose graph it is, with a patience of `patience`.
std::optional<test::WebReply> open_her_graph(std::uint16_t port, std::chrono::seconds patience) {
  try {
    test::WebClient client(port, patience);
    client.send(test::WebClient::encode({.method = "POST",
                                         .target = "/session/create",
                                         .headers = {{"content-type", "application/json"}},
                                         .body = "{}"}));
    return client.receive();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

/// A reader that never finishes, and one that takes memory until none is given: the person is told that her file is
/// damaged within the reader's time, while another person is answered at once, and the service lives on.
TEST_P(AnEarlierBuildsGraph, WhoseReaderHangsOrGrowsIsRefusedAsDamagedWhileTheServiceAnswersOthers) {
  test::sandbox().set_environment("ORRIVANE_TEST_READER", GetParam());
  const test::ScriptedProvider provider;
  const EarlierGraph graph;
  test::ServiceProcess service;

  const auto began = std::chrono::steady_clock::now();
  std::future<std::optional<test::WebReply>> hers = std::async(
      std::launch::async, [&] { return open_her_graph(service.port(), READERS_TIME + std::chrono::seconds(30)); });
  // Another person, meanwhile, opens a graph of her own and writes to it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto others_began = std::chrono::steady_clock::now();
  const std::optional<test::WebReply> bobs =
      service.request("POST", "/session/create", {{"active_db", "~/.qrv-kg/bob.db"}});
  ASSERT_TRUE(bobs.has_value());
  ASSERT_EQ(bobs->status, 200) << bobs->body;
  const std::optional<test::WebReply> bobs_leaf =
      service.request("POST", "/nodes/create",
                      {{"session_id", json::text(bobs->json(), "session_id")},
                       {"name", "Sweeping"},
                       {"description", "Sweeping our street every Saturday morning"},
                       {"basal_connections", {"BOUGH_CARE"}}});
  ASSERT_TRUE(bobs_leaf.has_value());
  EXPECT_EQ(bobs_leaf->status, 200) << bobs_leaf->body;
  EXPECT_LT(std::chrono::steady_clock::now() - others_began, std::chrono::seconds(10))
      << "the other person waited on the reader";

  const std::optional<test::WebReply> refused = hers.get();
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(refused.has_value()) << "no answer within the reader's time and 30 s more";
  EXPECT_EQ(refused->status, 500) << refused->body;
  EXPECT_THAT(refused->detail(), AllOf(HasSubstr("Cannot open the graph"), HasSubstr("its file is damaged"),
                                       Not(HasSubstr("memory")), Not(HasSubstr("exception"))));
  EXPECT_LT(took, READERS_TIME + std::chrono::seconds(15));
  EXPECT_TRUE(graph.kept());

  // The service lives on, and says in its log what the reader did.
  const std::optional<test::WebReply> health = service.request("GET", "/health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->status, 200);
  EXPECT_THAT(service.take_output_holding("was not opened"), HasSubstr("of an earlier build was not opened"));
  service.kill();
  EXPECT_TRUE(graph.kept());
}

INSTANTIATE_TEST_SUITE_P(Reader, AnEarlierBuildsGraph, testing::Values("hang", "grow"));

}  // namespace
}  // namespace orrivane
