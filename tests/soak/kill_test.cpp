// The service killed at random moments while several people write at once.

#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "api/core/checkin.h"
#include "api/core/owner_keys.h"
#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "api/core/usage.h"
#include "engine/collective/project_files.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/person_name.h"
#include "graph_store/connection.h"
#include "graph_store/driver.h"
#include "project_store/driver.h"
#include "project_store/reads.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/soak.h"
#include "tests/soak/service_process.h"
#include "vantage_engine/mediation_store.h"

namespace orrivane {
namespace {

using testing::IsEmpty;
using testing::IsSupersetOf;

constexpr auto MAXIM_RATING = "\"malformed_maxim\": false";
constexpr auto UNIVERSALIZATION = "PRINCIPLE BEING TESTED:";
constexpr auto RESTATEMENT = "FUNCTIONAL RESTATEMENT";
constexpr auto BASAL_ENDS = "MATCH (b:BasalEnd) RETURN count(b) AS n";

/// One person, or one member of an organisation, and what the service acknowledged of their writes.
struct Writer {
  std::string name;
  std::string graph;  ///< The file's name in the data folder.
  bool member = false;
  bool newcomer = false;   ///< Opens a graph of a new name at each step.
  bool thinker = false;    ///< Talks in Think, closing and reopening the conversation.
  bool keeper = false;     ///< Keeps the side records: groups, projects, the guide's thread and check-in consent.
  bool mediating = false;  ///< Objects in a web mediation with `graph`'s owner as the other party, at each step.

  std::set<std::string> graphs;    ///< A newcomer's graphs.
  std::set<std::string> nodes;     ///< Leaves' ids.
  std::set<std::string> verdicts;  ///< Tested maxims.
  std::set<std::string> said;      ///< A thinker's messages, or those that a keeper told the guide.
  std::set<std::string> groups;    ///< A keeper's groups.
  std::set<std::string> projects;  ///< A keeper's projects, by their keys.
  std::optional<bool> consent;     ///< A keeper's consent to check-ins, as last acknowledged.
  std::optional<bool> consent_in_flight;
  std::map<std::string, std::set<std::string>> objections;  ///< A party's, by mediation.
  std::int64_t logins = 0;                                  ///< Sessions opened on the individual track.
  std::string key;                                          ///< The last one saved.
  std::string key_in_flight;                                ///< Saved when the service was killed, maybe.
  std::vector<std::string> faults;
  std::size_t written = 0;  ///< Counts across rounds, so that every write is new.

  Path graph_path() const { return paths::data_folder() / graph; }
  Json session_request() const {
    if (!member) return {{"active_db", "~/.qrv-kg/" + graph}};
    return {{"orrivane_mode", "organization"}, {"contributor_tag", name}, {"active_db", "~/.qrv-kg/" + graph}};
  }
};

/// Counts acknowledged writes across the writers' threads, so that a kill can wait for some.
class Tally {
 public:
  void add() {
    const std::lock_guard held(mutex_);
    ++count_;
    changed_.notify_all();
  }
  /// False when `count` writes were not acknowledged within the time.
  bool wait_for(std::size_t count, std::chrono::milliseconds time) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, time, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

/// Writes in turn a Leaf, a verdict, a key and a new session, until the service stops answering.
void write_until_killed(Writer& writer, const test::ServiceProcess& service, Tally& tally) {
  const auto acknowledged = [&](const std::optional<test::WebReply>& reply, std::string_view what) {
    if (reply && reply->status != 200) {
      writer.faults.push_back(fmt::format("{} got {}: {}", what, reply->status, reply->body));
    }
    return reply && reply->status == 200;
  };
  std::optional<test::WebReply> opened = service.request("POST", "/session/create", writer.session_request());
  if (!acknowledged(opened, "A new session")) return;
  std::string session = json::text(opened->json(), "session_id");
  if (!writer.member) ++writer.logins;
  tally.add();

  for (std::size_t step = 0;; ++step) {
    const std::string tag = fmt::format("{} {}", writer.name, ++writer.written);
    if (step % 4 == 0) {
      const auto reply = service.request("POST", "/nodes/create",
                                         {{"session_id", session},
                                          {"name", "Leaf " + tag},
                                          {"description", "Sweeping our street every Saturday morning"},
                                          {"basal_connections", {"BOUGH_CARE"}}});
      if (!acknowledged(reply, "A Leaf")) return;
      writer.nodes.insert(json::text(reply->json(), "id"));
    } else if (step % 4 == 1 && !writer.member) {
      const std::string maxim = fmt::format("I will keep my promises to my neighbours, says {}.", tag);
      const auto reply =
          service.request("POST", "/dialogue/turn", {{"session_id", session}, {"input", "/test " + maxim}});
      if (!acknowledged(reply, "A verdict")) return;
      if (json::text(reply->json(), "verdict") != "HARD_VETO") {
        return writer.faults.push_back("A verdict turn gave no verdict: " + reply->body);
      }
      writer.verdicts.insert(maxim);
    } else if (step % 4 == 2) {
      writer.key_in_flight = fmt::format("sk-ant-{}-{}", writer.name, writer.written);
      const auto reply =
          service.request("POST", "/user/apikey/save", {{"owner", writer.name}, {"api_key", writer.key_in_flight}});
      if (!acknowledged(reply, "A key")) return;
      if (!json::truthy(reply->json(), "ok")) return writer.faults.push_back("A key was refused: " + reply->body);
      writer.key = std::exchange(writer.key_in_flight, "");
    } else {
      opened = service.request("POST", "/session/create", writer.session_request());
      if (!acknowledged(opened, "A new session")) return;
      session = json::text(opened->json(), "session_id");
      if (!writer.member) ++writer.logins;
    }
    tally.add();
  }
}

/// Talks in Think: a message at each step, a close at every fifth and a new session that resumes at every seventh. It
/// goes on beside the others' writes without counting towards the kill, which would otherwise come before they did
/// much.
void think_until_killed(Writer& writer, const test::ServiceProcess& service, Tally&) {
  std::string session;
  for (std::size_t step = 0;; ++step) {
    if (step % 7 == 0) {
      const auto opened = service.request("POST", "/session/create", writer.session_request());
      if (!opened) return;
      session = json::text(opened->json(), "session_id");
    }
    if (step % 7 == 0 || step % 5 == 1) {
      const auto started = service.request("POST", "/explore/think/start", {{"session_id", session}});
      if (!started) return;
    }
    const std::string message = fmt::format("{} thinks aloud, {}.", writer.name, ++writer.written);
    const bool closing = step % 5 == 0;
    const auto reply =
        closing ? service.request("POST", "/explore/think/close", {{"session_id", session}})
                : service.request("POST", "/explore/think/turn", {{"session_id", session}, {"input", message}});
    if (!reply) return;
    if (reply->status != 200) return writer.faults.push_back(fmt::format("Think got {}", reply->body));
    if (!closing) writer.said.insert(message);
  }
}

/// A thinker's messages that are on disk, in the live conversation or an archive; a file that isn't a conversation
/// is a fault.
std::set<std::string> kept_in_think(Writer& writer) {
  std::set<std::string> kept;
  const auto take = [&](const Path& file, bool archived) {
    const Json read = json::parse(files::read(file).value_or("")).value_or(Json());
    const Json& history = archived ? json::at(read, "history") : read;
    if (!history.is_array()) return writer.faults.push_back(file.filename().string() + " is no conversation");
    for (const Json& turn : history) kept.insert(json::text(turn, "content"));
  };
  const Path live = _reflect_sidecar_path(writer.graph_path().string());
  if (std::filesystem::exists(live)) take(live, false);
  std::error_code none;
  for (const auto& archive :
       std::filesystem::directory_iterator(_reflect_archive_dir(writer.graph_path().string()), none)) {
    // A kill can leave the draft of an archive being written beside it, which the listing passes over too.
    if (archive.path().extension() == ".json") take(archive.path(), true);
  }
  return kept;
}

/// Writes in turn a group, a project, a message to the guide and a consent to check-ins, until the service stops
/// answering; a round goes on where the last one stopped.
void keep_until_killed(Writer& writer, const test::ServiceProcess& service, Tally& tally) {
  const auto opened = service.request("POST", "/session/create", writer.session_request());
  if (!opened) return;
  const std::string session = json::text(opened->json(), "session_id");
  while (true) {
    const std::size_t step = writer.written;  // Counts across rounds, so that a short round still moves on a kind.
    const std::string name = fmt::format("{}_{}", writer.name, ++writer.written);
    std::optional<test::WebReply> reply;
    if (step % 4 == 0) {
      reply = service.request("POST", "/org/group/create",
                              {{"group_name", name}, {"creator_tag", writer.name}, {"invite_code", "open sesame"}});
      if (reply && reply->status == 200) writer.groups.insert(json::text(reply->json(), "group_name"));
    } else if (step % 4 == 1) {
      reply = service.request("POST", "/project/create", {{"name", name}, {"participants", {writer.name, "guest"}}});
      if (reply && reply->status == 200) writer.projects.insert(json::text(reply->json(), "file_key"));
    } else if (step % 4 == 2) {
      const std::string message = fmt::format("{} asks the guide, {}.", writer.name, writer.written);
      reply = service.request("POST", "/chat/turn",
                              {{"session_id", session}, {"input", message}, {"history", Json::array()}});
      if (reply && reply->status == 200) writer.said.insert(message);
    } else {
      writer.consent_in_flight = writer.written % 2 == 0;
      reply = service.request("POST", "/individual/checkin/consent",
                              {{"session_id", session}, {"consent", *writer.consent_in_flight}});
      if (reply && reply->status == 200) writer.consent = std::exchange(writer.consent_in_flight, std::nullopt);
    }
    if (!reply) return;
    if (reply->status != 200) return writer.faults.push_back(fmt::format("{} got {}", name, reply->body));
    tally.add();
  }
}

/// Opens a mediation with the other party, who joins, and objects in it until the service stops answering; a new
/// mediation every tenth step. Its quick writes don't count towards the kill, as a thinker's don't.
void mediate_until_killed(Writer& writer, const test::ServiceProcess& service, Tally&) {
  std::string id;
  for (std::size_t step = 0;; ++step) {
    if (step % 10 == 0) {
      const auto created = service.request("POST", "/mediate/session/create",
                                           {{"stakeholder_a", writer.name}, {"stakeholder_b", writer.name + "_peer"}});
      if (!created) return;
      id = json::text(created->json(), "session_id");
      const auto joined = service.request("POST", fmt::format("/mediate/session/{}/join", id),
                                          {{"contributor_tag", writer.name + "_peer"}});
      if (!joined) return;
      if (!json::truthy(joined->json(), "ok")) return writer.faults.push_back("A join failed: " + joined->body);
    }
    const std::string objection = fmt::format("{} objects, {}.", writer.name, ++writer.written);
    const auto reply = service.request("POST", fmt::format("/mediate/session/{}/objection", id),
                                       {{"contributor_tag", writer.name}, {"objection", objection}});
    if (!reply) return;
    if (reply->status != 200) return writer.faults.push_back("An objection got " + reply->body);
    writer.objections[id].insert(objection);
  }
}

/// Every acknowledged objection is on record in its mediation.
void expect_kept_objections(Writer& writer) {
  KuzuDriver org(paths::data_folder() / "org.db");
  for (const auto& [id, sent] : writer.objections) {
    const std::optional<Json> session = _med_load(org, id);
    ASSERT_TRUE(session) << id;
    std::set<std::string> kept;
    for (const Json& objection : _med_decode(*session, "intake_objections", Json::array())) {
      kept.insert(json::text(objection, "objection"));
    }
    EXPECT_THAT(kept, IsSupersetOf(sent)) << id;
  }
}

/// What a keeper's records hold on disk of what was acknowledged.
void expect_kept_records(Writer& writer) {
  for (const std::string& group : writer.groups) {
    const Json record =
        json::parse(files::read(_group_admin_sidecar_path(GroupName::find(group))).value_or("")).value_or(Json());
    EXPECT_EQ(json::text(record, "admin_tag"), writer.name) << group;
  }
  for (const std::string& key : writer.projects) {
    const ProjectDriver project(project_file(key));
    const std::optional<std::string> id = find_project_id(project.conn(), key, key);
    ASSERT_TRUE(id) << key;
    EXPECT_THAT(get_project_state(project.conn(), *id).participants, testing::SizeIs(2)) << key;
  }
  std::set<std::string> told;
  const Path graph = writer.graph_path();
  for (const Json& turn : Json(_load_chat_history(graph.string()))) told.insert(json::text(turn, "content"));
  std::error_code none;
  for (const auto& archive : std::filesystem::directory_iterator(_chat_archive_dir(graph.string()), none)) {
    if (archive.path().extension() != ".json") continue;  // the draft of an archive that a kill cut short
    for (const Json& turn :
         json::at(read_archive(_chat_archive_dir(graph.string()), archive.path().filename().string()), "history")) {
      told.insert(json::text(turn, "content"));
    }
  }
  EXPECT_THAT(told, IsSupersetOf(writer.said));
  if (writer.consent || writer.consent_in_flight) {
    const Json kept = json::at(_load_checkin_state(graph.string()), "abandonment_consent");
    EXPECT_TRUE(kept == Json(writer.consent) || (writer.consent_in_flight && kept == *writer.consent_in_flight))
        << kept;
  }
}

/// Opens one new graph after another, each for someone who has just arrived.
void arrive_until_killed(Writer& writer, const test::ServiceProcess& service, Tally& tally) {
  while (true) {
    const std::string graph = fmt::format("{}-{}.db", writer.name, ++writer.written);
    const auto reply = service.request("POST", "/session/create", {{"active_db", "~/.qrv-kg/" + graph}});
    if (!reply) return;
    if (reply->status != 200) return writer.faults.push_back(fmt::format("{} got {}", graph, reply->body));
    writer.graphs.insert(graph);
    tally.add();
  }
}

/// Every graph in the data folder that was written since then opens; the problem, when one doesn't.
std::vector<std::string> graphs_that_fail_to_open(std::filesystem::file_time_type since) {
  std::vector<std::string> failures;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder())) {
    if (entry.path().extension() != ".db") continue;
    const Path log = log_path_of(entry.path());
    const bool touched = entry.last_write_time() >= since ||
                         (std::filesystem::exists(log) && std::filesystem::last_write_time(log) >= since);
    if (!touched) continue;
    try {
      KuzuDriver(entry.path()).verify_connectivity();
    } catch (const std::exception& error) {
      failures.push_back(fmt::format("{}: {}", entry.path().filename().string(), error.what()));
    }
  }
  return failures;
}

std::set<std::string> column(const Path& graph, std::string_view query) {
  std::set<std::string> values;
  for (const Row& row : KuzuDriver(graph).conn().execute(query)) values.insert(row.text("value"));
  return values;
}

/// What the graphs and files hold of one writer's acknowledged writes.
void expect_kept(Writer& writer) {
  SCOPED_TRACE(writer.name);
  if (writer.thinker) {
    EXPECT_THAT(kept_in_think(writer), IsSupersetOf(writer.said));
  }
  if (writer.keeper) return expect_kept_records(writer);
  if (writer.mediating) return expect_kept_objections(writer);
  EXPECT_THAT(writer.faults, IsEmpty());
  for (const std::string& graph : writer.graphs) {
    EXPECT_EQ(KuzuDriver(paths::data_folder() / graph).conn().execute(BASAL_ENDS).count("n"), 16) << graph;
  }
  if (writer.newcomer) return;
  EXPECT_THAT(column(writer.graph_path(), "MATCH (p:Project) RETURN p.id AS value"), IsSupersetOf(writer.nodes));
  EXPECT_THAT(column(writer.graph_path(), "MATCH (m:ManifoldPoint) RETURN m.formal_maxim AS value"),
              IsSupersetOf(writer.verdicts));
  if (!writer.key.empty() || !writer.key_in_flight.empty()) {
    const std::string kept = load_owner_key(PersonName::read(writer.name)).api_key;
    EXPECT_TRUE(kept == writer.key || kept == writer.key_in_flight) << kept;
  }
  if (writer.logins > 0) {
    const std::string graph = writer.graph_path();
    EXPECT_GE(json::integer(_load_usage_state(graph), "login_count"), writer.logins);
    EXPECT_TRUE(std::filesystem::exists(_onboarded_flag_path(graph)));
  }
}

class Killed : public testing::Test {
 protected:
  Killed() {
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.otherwise("OK");
    provider.when(RESTATEMENT, test::Reply::failure());
    provider.when(UNIVERSALIZATION, "STEP 1: Promises. STEP 2: They fail. STEP 3: Nobody keeps them.");
    Json impacts = Json::array();
    for (const char* end : {"ROOT_JUSTICE", "ROOT_FREEDOM", "ROOT_REASON"}) {
      impacts.push_back({{"id", end}, {"severity", "DESTROY"}});
    }
    provider.when(MAXIM_RATING, Json{{"impacts", impacts}});
  }

  test::ScriptedProvider provider;
  std::vector<Writer> writers{
      {.name = "ann", .graph = "ann.db"},
      {.name = "ben", .graph = "ben.db"},
      {.name = "cat", .graph = "cat.db"},
      {.name = "dora", .graph = "guild.db", .member = true},
      {.name = "ed", .graph = "guild.db", .member = true},
      {.name = "fay", .newcomer = true},
      {.name = "gil", .graph = "gil.db", .thinker = true},
      {.name = "hal", .graph = "hal.db", .thinker = true},
      {.name = "ivy", .graph = "ivy.db", .keeper = true},
      {.name = "jo", .graph = "org.db", .mediating = true},
  };
};

TEST_F(Killed, KeepsEveryAcknowledgedWriteAndOpensEveryGraph) {
  const unsigned seed = std::random_device()();
  std::mt19937 random(seed);
  SCOPED_TRACE(fmt::format("seed {}", seed));
  const std::size_t rounds = test::count(3, 50);
  std::size_t arrived = 0;  // Newcomers' graphs.
  for (std::size_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1);
    {
      test::ServiceProcess service;
      Tally tally;
      std::vector<std::jthread> threads;
      for (Writer& writer : writers) {
        threads.emplace_back([&] {
          (writer.newcomer    ? arrive_until_killed
           : writer.thinker   ? think_until_killed
           : writer.keeper    ? keep_until_killed
           : writer.mediating ? mediate_until_killed
                              : write_until_killed)(writer, service, tally);
        });
      }
      const std::size_t acknowledged = std::uniform_int_distribution<std::size_t>(writers.size(), 60)(random);
      const auto give_up = std::chrono::steady_clock::now() + test::PATIENCE;
      while (!tally.wait_for(acknowledged, std::chrono::milliseconds(50)) &&
             std::chrono::steady_clock::now() < give_up) {
        service.take_output();
      }
      // A writer takes a missing reply for the kill, so the service must still be there to be killed.
      EXPECT_TRUE(service.request("GET", "/health")) << "The service ended by itself:\n" << service.take_output();
      service.kill();
    }
    EXPECT_THAT(graphs_that_fail_to_open(started), IsEmpty());
    for (Writer& writer : writers) {
      expect_kept(writer);
      arrived += std::exchange(writer.graphs, {}).size();  // Each is checked once.
      // A key that was in flight at the kill may have been kept; the next round's must be compared with what was.
      if (!std::exchange(writer.key_in_flight, "").empty())
        writer.key = load_owner_key(PersonName::read(writer.name)).api_key;
      if (std::exchange(writer.consent_in_flight, std::nullopt)) {
        const Json kept = json::at(_load_checkin_state(writer.graph_path().string()), "abandonment_consent");
        writer.consent = kept.is_boolean() ? std::optional(kept.get<bool>()) : std::nullopt;  // Never given, maybe.
      }
    }
    if (HasFailure()) break;
  }
  // Each kind of write was acknowledged somewhere, or the test proves nothing.
  std::size_t nodes = 0, verdicts = 0, keys = 0, logins = 0, said = 0, groups = 0, projects = 0, objections = 0;
  for (const Writer& writer : writers) {
    for (const auto& [id, sent] : writer.objections) objections += sent.size();
    groups += writer.groups.size();
    projects += writer.projects.size();
    said += writer.said.size();
    nodes += writer.nodes.size();
    verdicts += writer.verdicts.size();
    keys += !writer.key.empty();
    logins += writer.logins;
  }
  EXPECT_GT(arrived, 0);
  EXPECT_GT(nodes, 0);
  EXPECT_GT(verdicts, 0);
  EXPECT_GT(keys, 0);
  EXPECT_GT(logins, rounds);
  EXPECT_GT(said, 0);
  // The keeper's writes are slow beside the others', and a mediator's first objection waits for a mediation to be made
  // and joined: three short rounds may kill them first.
  if (test::long_run()) {
    EXPECT_GT(groups, 0);
    EXPECT_GT(projects, 0);
    EXPECT_GT(objections, 0);
  }
  const auto damaged = std::ranges::count_if(
      std::filesystem::directory_iterator(paths::data_folder()),
      [](const auto& file) { return text::contains(file.path().filename().string(), ".wal.damaged-"); });
  std::cout << fmt::format(
      "{} kills: {} new graphs, {} Leaves, {} verdicts, {} logins, {} messages, {} groups, {} projects, {} objections "
      "kept; {} damaged logs replayed\n",
      rounds, arrived, nodes, verdicts, logins, said, groups, projects, objections, damaged);
}

}  // namespace
}  // namespace orrivane
