// A data folder that fills up or can't be written: a clear refusal, and nothing earlier lost.

#include <fstream>

#include <gmock/gmock.h>
#include <sched.h>
#include <sys/mount.h>

#include "api/core/owner_keys.h"
#include "graph_store/driver.h"
#include "support/text.h"
#include "tests/harness/program.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/soak/service_process.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

/// Someone whose graph doesn't exist yet.
const Json NEWCOMER{{"active_db", "~/.qrv-kg/newcomer.db"}};
constexpr auto LEAF_NAMES = "MATCH (p:Project) RETURN p.name AS value ORDER BY value";
constexpr auto TRACED_VERDICTS = "MATCH (m:ManifoldPoint) RETURN m.verdict AS value";
constexpr auto LEAF_DESCRIPTION = "Sweeping our street every Saturday morning";

/// A mount over the data folder that only this thread and the programs it starts see, and that goes at the end.
class PrivateMount {
 public:
  /// False where this process may not have mounts of its own.
  static bool possible() {
    static const bool entered =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
  }

  /// A file system of `megabytes` of memory.
  static PrivateMount small_disk(int megabytes) {
    PrivateMount mount;
    if (::mount("tmpfs", mount.folder_.c_str(), "tmpfs", 0, fmt::format("size={}m,mode=0700", megabytes).c_str())) {
      throw std::system_error(errno, std::generic_category(), "mount tmpfs");
    }
    return mount;
  }

  /// The folder as it is, read-only.
  static PrivateMount read_only() {
    PrivateMount mount;
    const char* folder = mount.folder_.c_str();
    if (::mount(folder, folder, nullptr, MS_BIND, nullptr) ||
        ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr)) {
      throw std::system_error(errno, std::generic_category(), "mount read-only");
    }
    return mount;
  }

  PrivateMount(PrivateMount&& other) noexcept : folder_(std::exchange(other.folder_, "")) {}
  ~PrivateMount() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }

 private:
  PrivateMount() : folder_(paths::data_folder()) { std::filesystem::create_directories(folder_); }

  Path folder_;
};

/// Fills the file system of `folder` to the last byte, with a file that goes when the filler does.
class Filler {
 public:
  explicit Filler(const Path& folder) : path_(folder / "filler") {
    std::ofstream file(path_, std::ios::binary);
    const std::string block(1 << 16, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (file.write(block.data(), static_cast<std::streamsize>(size)) && file.flush()) {
      }
      file.clear();
    }
  }
  ~Filler() { std::filesystem::remove(path_); }

 private:
  Path path_;
};

/// A person's session on a graph of their own, through the real service.
struct Person {
  const test::ServiceProcess& service;
  std::string session;

  explicit Person(const test::ServiceProcess& service)
      : service(service),
        session(json::text(reply_to("POST", "/session/create", Json::object()).json(), "session_id")) {}

  test::WebReply reply_to(std::string_view method, std::string_view target, const Json& body = nullptr) const {
    std::optional<test::WebReply> reply = service.request(method, target, body);
    if (!reply) throw std::runtime_error(fmt::format("{} {} got no reply", method, target));
    return *reply;
  }
  test::WebReply add_leaf(std::string_view name) const {
    return reply_to("POST", "/nodes/create",
                    {{"session_id", session},
                     {"name", name},
                     {"description", LEAF_DESCRIPTION},
                     {"basal_connections", {"BOUGH_CARE"}}});
  }
  test::WebReply test_maxim(std::string_view maxim = "I will keep my promises.") const {
    return reply_to("POST", "/dialogue/turn", {{"session_id", session}, {"input", fmt::format("/test {}", maxim)}});
  }
  test::WebReply save_key(std::string_view key) const {
    return reply_to("POST", "/user/apikey/save", {{"owner", "ann"}, {"api_key", key}});
  }
  std::vector<std::string> leaves() const {
    std::vector<std::string> names;
    const Json listed = reply_to("GET", "/nodes/list?session_id=" + session).json();
    for (const Json& leaf : json::list(listed, "projects")) names.push_back(json::text(leaf, "name"));
    return names;
  }
};

/// A refusal that says in one line what went wrong.
testing::Matcher<const test::WebReply&> told(int status, std::string_view why) {
  return AllOf(testing::Field(&test::WebReply::status, status),
               testing::Property(&test::WebReply::detail, AllOf(HasSubstr(std::string(why)), Not(HasSubstr("\n")))));
}

/// The first column of what the person's graph answers, read once the service has gone.
std::vector<std::string> in_graph(std::string_view query) {
  std::vector<std::string> values;
  KuzuDriver graph(paths::data_folder() / "individual.db");
  for (const Row& row : graph.conn().execute(query)) values.push_back(row.text("value"));
  return values;
}

class Disk : public testing::Test {
 protected:
  Disk() {
    test::sandbox().configure("OPERATOR_MODE", true);
    // A maxim that deceives is vetoed, and any other approved.
    provider.answer_with([](const test::ProviderRequest& request) -> test::Reply {
      if (text::contains(request.prompt, "FUNCTIONAL RESTATEMENT")) return test::Reply::failure();
      if (text::contains(request.prompt, "PRINCIPLE BEING TESTED:")) return "STEP 1: Promises. STEP 2: They hold.";
      if (!text::contains(request.prompt, "\"malformed_maxim\": false")) return "OK";
      Json impacts = Json::array({{{"id", "ROOT_JUSTICE"}, {"severity", "STRAIN"}}});
      if (text::contains(request.prompt, "deceive")) {
        for (const char* end : {"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}) {
          impacts.push_back({{"id", end}, {"severity", "DESTROY"}});
        }
      }
      return Json{{"impacts", impacts}};
    });
  }

  void SetUp() override {
    if (!PrivateMount::possible()) GTEST_SKIP() << "This process may not mount a file system of its own: run as root.";
  }

  test::ScriptedProvider provider;
};

TEST_F(Disk, AFullOneRefusesWritesClearlyAndKeepsWhatWasWritten) {
  const PrivateMount disk = PrivateMount::small_disk(48);
  test::ServiceProcess service;
  const Person ann(service);
  ASSERT_EQ(ann.add_leaf("Sweeping").status, 200);
  ASSERT_EQ(ann.save_key("sk-ant-first").status, 200);

  {
    const Filler filler(paths::data_folder());
    EXPECT_THAT(ann.add_leaf("Mowing"), told(500, "is the disk full?"));
    EXPECT_THAT(ann.save_key("sk-ant-second"), told(500, "No space left on device"));
    EXPECT_THAT(ann.reply_to("POST", "/session/create", Json::object()), told(500, "No space left on device"));
    EXPECT_THAT(ann.reply_to("POST", "/session/create", NEWCOMER), told(500, "No space left on device"));
    EXPECT_THAT(ann.leaves(), testing::ElementsAre("Sweeping"));
    EXPECT_EQ(ann.reply_to("GET", "/health").status, 200);
    for (const char* maxim : {"I will keep my promises.", "I will deceive my neighbours."}) {
      const Json verdict = ann.test_maxim(maxim).json();
      EXPECT_EQ(verdict["verdict"], "TRANSDUCER_ERROR") << maxim;
      EXPECT_THAT(json::text(verdict, "response"), Not(HasSubstr("add it to your graph")));
    }
  }
  EXPECT_EQ(ann.add_leaf("Weeding").status, 200);
  EXPECT_EQ(ann.reply_to("POST", "/session/create", NEWCOMER).status, 200);
  EXPECT_EQ(ann.test_maxim().json()["verdict"], "APPROVED");
  EXPECT_THAT(service.take_output_holding("could not be recorded"),
              AllOf(HasSubstr("[API ERROR]: A POST request failed: Cannot write to the graph"),
                    HasSubstr("ann_apikey.json.tmp: No space left on device"),
                    HasSubstr("The verdict could not be recorded in the graph")));

  service.kill();
  EXPECT_THAT(in_graph(LEAF_NAMES), testing::ElementsAre("Sweeping", "Weeding"));
  EXPECT_EQ(in_graph(TRACED_VERDICTS), std::vector<std::string>{"APPROVED"});
  EXPECT_EQ(load_owner_key(PersonName::read("ann")).api_key, "sk-ant-first");
}

TEST_F(Disk, AFullOneRefusesAMediationTurnOrObjectionThatItCouldNotKeep) {
  const PrivateMount disk = PrivateMount::small_disk(48);
  test::ServiceProcess service;
  const Person ann(service);
  const std::string id = json::text(
      ann.reply_to("POST", "/mediate/session/create", {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}}).json(),
      "session_id");
  ASSERT_EQ(ann.reply_to("POST", fmt::format("/mediate/session/{}/join", id), {{"contributor_tag", "bo"}}).status, 200);
  const auto turn = [&](std::string_view message) {
    return ann.reply_to("POST", fmt::format("/mediate/session/{}/turn", id),
                        {{"contributor_tag", "ann"}, {"message", message}});
  };
  const auto object = [&](std::string_view objection) {
    return ann.reply_to("POST", fmt::format("/mediate/session/{}/objection", id),
                        {{"contributor_tag", "bo"}, {"objection", objection}});
  };
  const auto history = [&] {
    std::vector<std::string> said;
    const Json session = ann.reply_to("GET", fmt::format("/mediate/session/{}?contributor_tag=ann", id)).json();
    for (const Json& entry : json::list(session, "dialogue_history")) said.push_back(json::text(entry, "content"));
    return said;
  };

  // Long enough that what the store writes for it can't fit in what a full disk has left in its last pages.
  const auto at_length = [](std::string_view sentence) {
    std::string said;
    while (said.size() < 100'000) said += std::string(sentence) + ' ';
    return said;
  };
  const std::string unkept_turn = at_length("The nights are mine again.");
  {
    const Filler filler(paths::data_folder());
    EXPECT_THAT(turn(unkept_turn), told(500, "is the disk full?"));
    EXPECT_THAT(object(at_length("That is not what I said.")), told(500, "No space left on device"));
  }
  EXPECT_EQ(turn("Who covers the nights?").status, 200);
  EXPECT_EQ(object("The rota was agreed.").status, 200);
  EXPECT_THAT(history(), AllOf(testing::Contains("Who covers the nights?"), Not(testing::Contains(unkept_turn))));
}

TEST_F(Disk, AReadOnlyFolderIsToldAndLeftAsItWas) {
  {
    test::ServiceProcess service;
    const Person ann(service);
    ASSERT_EQ(ann.add_leaf("Sweeping").status, 200);
    ASSERT_EQ(ann.save_key("sk-ant-first").status, 200);
  }
  {
    const PrivateMount read_only = PrivateMount::read_only();
    test::ServiceProcess service;
    const Person ann(service);  // Whose session can't be opened, since her graph can't be written.
    EXPECT_THAT(ann.reply_to("POST", "/session/create", Json::object()), told(500, "Read-only file system"));
    EXPECT_THAT(ann.save_key("sk-ant-second"), told(500, "Read-only file system"));
    EXPECT_EQ(ann.reply_to("GET", "/health").status, 200);
    EXPECT_THAT(service.take_output_holding("ann_apikey.json.tmp"),
                HasSubstr("ann_apikey.json.tmp: Read-only file system"));

    test::Program terminal("qrv_main");
    terminal.read_until(">>> Mode: ");
    terminal.type("i\n");
    // The log line before it holds the library's words; the person's sentence gives what the system said.
    EXPECT_THAT(terminal.read_until("(Read-only file system)"),
                HasSubstr("[CRITICAL BOOT FAILURE]: Cannot open the graph"));
    EXPECT_EQ(terminal.wait(), 1);
  }
  EXPECT_THAT(in_graph(LEAF_NAMES), testing::ElementsAre("Sweeping"));
  EXPECT_EQ(load_owner_key(PersonName::read("ann")).api_key, "sk-ant-first");
}

}  // namespace
}  // namespace orrivane
