#include "tests/graph_store/damage_children.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graph_store/driver.h"
#include "graph_store/health.h"
#include "graph_store/upsert.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/file_changes.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

extern char** environ;

namespace orrivane::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

constexpr auto CHILD_TIME = std::chrono::seconds(120);

DamageJob damage_job() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  for (std::string argument; std::getline(in, argument, '\0');) {
    if (!argument.starts_with("--damage-job=")) continue;
    const std::vector<std::string> words = text::words(argument.substr(13));
    DamageJob job{words.at(0), std::stoull(words.at(1))};
    if (words.size() > 2 && words[2] != "-") job.page = std::stoull(words[2]);
    job.write = words.size() > 3 && words[3] == "write";
    if (words.size() > 4) job.leaves = std::stoi(words[4]);
    return job;
  }
  return {};
}

/// The reads that the listing of the nodes and the health score make, as one text.
std::string everything_read(KuzuDriver& driver) {
  std::string read;
  for (const char* statement : {
           "MATCH (p:Project) RETURN p.id AS id, p.name AS name, p.status AS status, p.desc_text AS text ORDER BY id",
           "MATCH (p:Project)-[r:FURTHERS]->(e) RETURN p.id AS a, e.id AS b, r.weight AS w ORDER BY a, b",
           "MATCH (t)-[:HINDERS]->(e) RETURN t.id AS a, e.id AS b ORDER BY a, b",
           "MATCH (p:Project)-[:CONTAINS]->(q:Project) RETURN p.id AS a, q.id AS b ORDER BY a, b",
           "MATCH (b:PersonalEnd) RETURN b.id AS id, b.name AS name ORDER BY id",
           "MATCH (e:BasalEnd) RETURN e.id AS id, e.name AS name ORDER BY id",
           "MATCH (t:Threat) RETURN t.id AS id, t.name AS name ORDER BY id",
       }) {
    // Bytes of a damaged page may read as text that is not UTF-8: it is told apart all the same.
    read += Json(driver.conn().execute(statement).data()).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  return read + Json(compute_graph_health_score(driver)).dump();
}

/// Opens the job's graph through the store, says what it read (its size and digest), then writes to it once.
TEST(DamageChild, DISABLED_ReadsAndWrites) {
  try {
    KuzuDriver driver(damage_job().graph);
    const std::string read = everything_read(driver);
    std::cout << READ << read.size() << " " << std::hash<std::string>()(read) << std::endl;
    upsert_node(driver.conn(), "Project", "written after", {{"name", "written after"}, {"status", "ACTIVE"}});
    driver.checkpoint();
    std::cout << "written" << std::endl;
  } catch (const std::exception& error) {
    std::cout << REFUSED << error.what() << std::endl;
  }
  // What the store says of the process that read a file of an earlier build apart, whose memory counts too.
  for (const std::string& line : text::lines(printed())) {
    if (text::contains(line, READER_HELD)) std::cout << line << std::endl;
  }
}

void write_late_leaves(const KuzuDriver& driver, int leaves) {
  for (int leaf = 0; leaf < leaves; ++leaf) {
    const std::string id = fmt::format("late_{}", leaf);
    upsert_node(driver.conn(), "Project", id, {{"name", "a late Leaf"}, {"status", "ACTIVE"}});
    upsert_rel(driver.conn(), "Project", id, "FURTHERS", "BasalEnd", "BOUGH_CARE", {{"weight", 0.7}});
  }
}

/// Opens the job's graph, writes the job's Leaves (twenty unless it says) and checkpoints them, killed at the job's
/// file change of the checkpoint.
TEST(DamageChild, DISABLED_CheckpointsUpToAKill) {
  const DamageJob job = damage_job();
  const KuzuDriver driver(job.graph);
  write_late_leaves(driver, job.leaves);
  file_changes::kill_at(job.call);
  driver.conn().checkpoint();
  std::cout << "made " << file_changes::made() << std::endl;
  file_changes::kill_at(0);
}

/// Opens the job's graph and writes the job's Leaves and checkpoints them or, where the job says "write", writes Leaves
/// until the log is nearly as long as the store lets it grow and then one more, whose commit the store follows with a
/// merge of the log. Where the job names a page, another program zeroes that page of the file just before the job's
/// file change of the checkpoint or of the last commit and its merge. Says what the store did, and how many changes
/// of the files the checkpoint or the commit made.
TEST(DamageChild, DISABLED_ZeroesAPageWhileACheckpointRuns) {
  const DamageJob job = damage_job();
  const KuzuDriver driver(job.graph);
  const auto arm = [&] {
    if (!job.page) return file_changes::kill_at(0);
    file_changes::meanwhile_at(job.call, [&] {
      const int file = ::open(driver.db_path().c_str(), O_WRONLY | O_CLOEXEC);
      const std::string zeros(PAGE, '\0');
      if (file < 0 || ::pwrite(file, zeros.data(), PAGE, static_cast<off_t>(*job.page * PAGE)) != PAGE) std::abort();
      ::close(file);
    });
  };
  try {
    if (job.write) {
      const Path log = log_path_of(driver.db_path());
      const std::string description(20'000, 'd');
      std::error_code none;
      for (int leaf = 0; !fs::exists(log) || fs::file_size(log, none) < (2 << 20) - 100'000; ++leaf) {
        upsert_node(driver.conn(), "Project", fmt::format("long_{}", leaf),
                    {{"name", "a long Leaf"}, {"desc_text", description}});
      }
      arm();
      upsert_node(driver.conn(), "Project", "last",
                  {{"name", "the last Leaf"}, {"desc_text", std::string(150'000, 'e')}});
      std::cout << "wrote" << std::endl;
    } else {
      write_late_leaves(driver, job.leaves);
      arm();
      driver.conn().checkpoint();
      std::cout << "checkpointed" << std::endl;
    }
  } catch (const std::exception& error) {
    std::cout << "the change was refused: " << error.what() << std::endl;
  }
  std::cout << "made " << file_changes::made() << std::endl;
  file_changes::kill_at(0);
}

/// Makes the job's graph anew, killed at the job's file change of its making.
TEST(DamageChild, DISABLED_MakesAGraphUpToAKill) {
  const DamageJob job = damage_job();
  file_changes::kill_at(job.call);
  { const KuzuDriver driver(job.graph); }
  std::cout << "made " << file_changes::made() << std::endl;
  file_changes::kill_at(0);
}

/// Opens the job's graph, zeroes the job's page of its file on the disk behind the library's back, writes a Leaf when
/// the job says so, and checkpoints as the service does on its round and as it shuts down, saying what the checkpoint
/// did.
TEST(DamageChild, DISABLED_ZeroesAPageWhileOpenAndCheckpoints) {
  const DamageJob job = damage_job();
  const KuzuDriver driver(job.graph);
  if (job.page) {
    const int file = ::open(driver.db_path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const std::string zeros(PAGE, '\0');
    ASSERT_EQ(::pwrite(file, zeros.data(), PAGE, static_cast<off_t>(*job.page * PAGE)), PAGE);
    ::close(file);
  }
  if (job.write) {
    try {
      upsert_node(driver.conn(), "Project", "written before", {{"name", "written before"}, {"status", "ACTIVE"}});
      std::cout << "wrote" << std::endl;
    } catch (const std::exception& error) {
      std::cout << "the write was refused: " << error.what() << std::endl;
    }
  }
  // What the driver's checkpoint runs, with what it would print of a failure said here.
  try {
    driver.conn().checkpoint();
    std::cout << "checkpointed" << std::endl;
  } catch (const std::exception& error) {
    std::cout << "the checkpoint was refused: " << error.what() << std::endl;
  }
}

/// The peak resident memory of the process `child`, in kB, as the system keeps it; 0 once it has ended.
std::uint64_t peak_of(pid_t child) {
  std::ifstream status(fmt::format("/proc/{}/status", child));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

/// Runs `program` as child_process::run does, reading its peak memory as it runs and killing it once it has run for
/// `limit`.
Child run_watched(const Path& program, std::vector<std::string> words, std::chrono::seconds limit) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  words.insert(words.begin(), program.string());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    throw std::system_error(error, std::generic_category(), "Could not run " + program.string());
  }

  Child child;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    pollfd waiting{ends[0], POLLIN, 0};
    if (::poll(&waiting, 1, 20) > 0) {
      const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
      if (count > 0) {
        child.output.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        break;
      }
    }
    child.peak_kb = std::max(child.peak_kb, peak_of(pid));
    if (!child.hung && std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      child.hung = true;
    }
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return child;
}

}  // namespace

Child run_child(std::string_view test, const Path& graph, std::uint64_t call, const DamageJob& more) {
  return run_watched(
      paths::program_folder() / "graph_store_tests",
      {"--gtest_also_run_disabled_tests", fmt::format("--gtest_filter=DamageChild.{}", test),
       fmt::format("--damage-job={} {} {} {} {}", graph.string(), call, more.page ? std::to_string(*more.page) : "-",
                   more.write ? "write" : "-", more.leaves)},
      CHILD_TIME);
}

std::string outcome_of(const Child& child) {
  if (child.hung) return fmt::format("hung, killed after {} s: {}", CHILD_TIME.count(), text::last(child.output, 1500));
  if (child.exit_code != 0)
    return fmt::format("ended with status {}: {}", child.exit_code, text::last(child.output, 1500));
  for (const std::string_view said : {REFUSED, READ}) {
    if (text::contains(child.output, said))
      return std::string(said) + text::before(text::after(child.output, said), "\n");
  }
  return "said nothing: " + text::last(child.output, 1500);
}

std::string lived_graph(int leaves) {
  const Graph graph("lived");
  const auto name = [&](int leaf) { return fmt::format("leaf_{:0{}}", leaf, leaves > 1000 ? 4 : 3); };
  for (int leaf = 0; leaf < leaves; ++leaf) {
    graph.leaf(name(leaf), fmt::format("Leaf number {} of a long life", leaf),
               leaf % 3 == 0 ? "BOUGH_CARE" : "ROOT_PRESERVATION", 0.5 + leaf % 5 * 0.1,
               {{"desc_text", text::repeat("what it is for ", 1 + leaf % 7)}});
  }
  for (int leaf = 0; leaf < leaves; leaf += 4) {
    graph.conn().execute("MATCH (:Project {id: $id})-[r:FURTHERS]->() DELETE r", {{"id", name(leaf)}});
  }
  for (int leaf = 0; leaf < leaves; leaf += 8) graph.edge(name(leaf), "FURTHERS", "BOUGH_CARE");
  for (int leaf = 1; leaf < leaves; leaf += 10) {
    graph.conn().execute("MATCH (p:Project {id: $id}) DETACH DELETE p", {{"id", name(leaf)}});
  }
  for (int threat = 0; threat < 30; ++threat) {
    graph.node("Threat", fmt::format("threat_{}", threat), {{"name", "a hindrance"}});
    graph.edge(fmt::format("threat_{}", threat), "HINDERS", threat % 2 == 0 ? "BOUGH_CARE" : "ROOT_PRESERVATION");
  }
  for (int leaf = 2; leaf < leaves / 2; leaf += 10) graph.edge(name(leaf), "CONTAINS", name(leaf + leaves / 2));
  std::string bytes;
  graph.conn().while_closed([&] { bytes = files::read(graph.driver().db_path()).value(); });
  return bytes;
}

void on_threads(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next = 0;
  std::vector<std::jthread> threads;
  for (int thread = 0; thread < 3; ++thread) {
    threads.emplace_back([&] {
      for (std::size_t index = next++; index < count; index = next++) work(index);
    });
  }
}

testing::Matcher<const std::string&> told_as_damaged(const Path& graph) {
  return AllOf(
      testing::StartsWith(std::string(REFUSED) + "Cannot open the graph " + graph.string() + ": its file is damaged"),
      HasSubstr("to put a backup back, close the service and the terminal, copy the backup over " + graph.string()),
      Not(HasSubstr("KU_UNREACHABLE")), Not(HasSubstr("Assertion")), Not(HasSubstr("unordered_map")),
      Not(HasSubstr("exception")), Not(HasSubstr("bad_alloc")), Not(HasSubstr("optional")));
}

testing::Matcher<const std::string&> refused_as_damaged(const Path& graph) {
  return AllOf(told_as_damaged(graph), Not(HasSubstr(THE_LIBRARY_MET_IT)));
}

}  // namespace orrivane::test
