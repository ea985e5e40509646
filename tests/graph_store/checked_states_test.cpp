// Every state that a graph's file passes through around a checkpoint, made anew and opened in a process of its own as
// the service opens it: a page zeroed on the disk while the graph is open and then checkpointed, a page zeroed by
// another program before each file change of a checkpoint and of a commit's merge of a long log, each state that a
// kill leaves in a checkpoint (undamaged, with a page of the file zeroed, with a page of its shadow file zeroed), the
// file copied alone while a checkpoint applies its pages, and each byte of the seal and of the checkpoint's identity
// changed. Each open is counted by what it did: refused in the sentence with the files kept as they were, read as the
// state it was made from, read as another graph, ended by a signal or a failure, killed after two minutes, or past
// 768 MB of resident memory at its peak (the most that the system saw the child hold while it ran). None may read as
// another graph, end, hang or grow so, and every refusal is the sentence.

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>

#include "graph_store/connection.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/graph_store/damage_children.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/soak.h"

namespace orrivane::test {
namespace {

namespace fs = std::filesystem;
using testing::StartsWith;

constexpr std::uint64_t MOST_KB = 768 * 1024;
constexpr std::size_t SEAL_AT = PAGE - 64;
constexpr std::string_view IDENTITY_TAG{"ckptid\1\0", 8};
constexpr std::string_view SEQUENCE_TAG{"ckptseq\1", 8};

/// A graph's file with the log and the shadow file beside it, where there are.
struct Files {
  std::string db;
  std::optional<std::string> log;
  std::optional<std::string> shadow;

  static Files of(const Path& graph) {
    return {files::read(graph).value_or(""), files::read(log_path_of(graph)), files::read(shadow_path_of(graph))};
  }
  void put(const Path& graph) const {
    files::replace(graph, db);
    for (const auto& [path, content] : {std::pair{log_path_of(graph), log}, {shadow_path_of(graph), shadow}}) {
      if (content) {
        files::replace(path, *content);
      } else {
        fs::remove(path);
      }
    }
  }
  static void remove(const Path& graph) {
    for (const Path& file : {graph, log_path_of(graph), shadow_path_of(graph)}) fs::remove(file);
  }
  bool operator==(const Files&) const = default;

  /// Which of these differ from `before`, as the end of a sentence; empty when none does.
  std::string changed_from(const Files& before) const {
    std::vector<std::string> changed;
    if (db != before.db) changed.emplace_back("the file");
    if (log != before.log) changed.emplace_back(log ? before.log ? "the log" : "a log made" : "the log gone");
    if (shadow != before.shadow) {
      changed.emplace_back(shadow ? before.shadow ? "the shadow file" : "a shadow file made" : "the shadow file gone");
    }
    return text::join(changed, ", ");
  }
};

std::string zeroed(std::string bytes, std::size_t page) {
  bytes.replace(page * PAGE, PAGE, std::string(PAGE, '\0'));
  return bytes;
}

/// `wanted` pages spread over `pages`, the header page and the last among them.
std::vector<std::size_t> spread(std::size_t pages, std::size_t wanted) {
  std::vector<std::size_t> chosen;
  for (std::size_t index = 0; index < std::min(wanted, pages); ++index) {
    chosen.push_back(wanted >= pages ? index : index * (pages - 1) / (wanted - 1));
  }
  return chosen;
}

/// The file as an earlier build would have left it: its header page carries neither the mark that it ends in a seal
/// nor a seal or a record of none there.
std::string as_an_earlier_build_left_it(std::string bytes) {
  const std::size_t at = std::string_view(bytes).substr(0, 128).find(SEQUENCE_TAG);
  if (at == std::string_view::npos) throw std::runtime_error("no checkpoint in the header");
  bytes.replace(at + 40, 8, 8, '\0');
  bytes.replace(SEAL_AT, PAGE - SEAL_AT, PAGE - SEAL_AT, '\0');
  return bytes;
}

/// The most memory, in kB, that the store says the reader of a file of an earlier build held in `child`.
std::uint64_t reader_peak_kb(const Child& child) {
  if (!text::contains(child.output, READER_HELD)) return 0;
  return std::stoull(text::before(text::after(child.output, READER_HELD), " MB")) * 1024;
}

/// The identity that the last checkpoint drew, as the header page keeps it; 0 where it keeps none.
std::uint64_t identity_of(const std::string& file) {
  const std::size_t at = std::string_view(file).substr(0, 128).find(IDENTITY_TAG);
  std::uint64_t identity = 0;
  if (at != std::string_view::npos) std::memcpy(&identity, file.data() + at + IDENTITY_TAG.size(), 8);
  return identity;
}

/// What the opens of one kind of state did, counted, with the cases that went wrong.
class Tally {
 public:
  /// `key` names the counts among the test's properties. A tally `by_the_seal` holds each refusal to be made before
  /// the library read the file.
  Tally(std::string kind, std::string key, bool by_the_seal = false)
      : kind_(std::move(kind)), key_(std::move(key)), by_the_seal_(by_the_seal) {}

  /// Counts what a child that opened `graph` did, where it reads as the original when it reads as one of
  /// `originals`, and `changed` tells what of the files it changed.
  /// Whether it read as the original.
  bool count(const std::string& name, const Child& child, const Path& graph, const std::vector<std::string>& originals,
             const std::string& changed) {
    const std::string outcome = outcome_of(child);
    const std::lock_guard held(mutex_);
    ++cases_;
    if (child.peak_kb > MOST_KB) fault(over_memory_, name, fmt::format("held {} MB", child.peak_kb / 1024));
    if (child.hung) {
      fault(hung_, name, outcome);
    } else if (!outcome.starts_with(REFUSED) && !outcome.starts_with(READ)) {
      fault(crashed_, name, ended(child));
    } else if (outcome.starts_with(REFUSED)) {
      if (!testing::Matches(told_as_damaged(graph))(outcome) || !changed.empty()) {
        fault(refused_otherwise_, name, (changed.empty() ? "" : "changed " + changed + ": ") + outcome);
      } else {
        ++refused_;
        if (text::contains(outcome, THE_LIBRARY_MET_IT)) {
          ++by_the_library_;
          if (by_the_seal_) note(name, "refused only once the library had read it");
        }
      }
    } else if (std::ranges::find(originals, outcome) != originals.end()) {
      ++original_;
      return true;
    } else {
      fault(other_, name, outcome + (text::contains(child.output, "written") ? ", and took a write" : ""));
    }
    return false;
  }

  /// Counts the memory of a child that made a case's state, where it held too much.
  void count_peak(const std::string& name, const Child& child) {
    const std::lock_guard held(mutex_);
    if (child.peak_kb > MOST_KB) fault(over_memory_, name, fmt::format("held {} MB", child.peak_kb / 1024));
  }

  /// A case that went wrong before its open: the process that made its state ended or hung.
  void count_making(const std::string& name, const Child& child) {
    const std::lock_guard held(mutex_);
    ++cases_;
    if (child.peak_kb > MOST_KB) fault(over_memory_, name, fmt::format("held {} MB", child.peak_kb / 1024));
    fault(child.hung ? hung_ : crashed_, name, ended(child));
  }

  /// Prints one line, records the counts, and holds them to what every state must do.
  void report() {
    const std::lock_guard held(mutex_);
    std::cout << fmt::format(
                     "{}: {} cases, {} refused in the sentence ({} of them by the library), {} read as the original, "
                     "{} read as another graph, {} crashed, {} hung, {} past 768 MB, {} refused otherwise",
                     kind_, cases_, refused_, by_the_library_, original_, other_, crashed_, hung_, over_memory_,
                     refused_otherwise_)
              << std::endl;
    for (const auto& [column, count] : {std::pair{"cases", cases_},
                                        {"refused", refused_},
                                        {"refused_by_the_library", by_the_library_},
                                        {"original", original_},
                                        {"another_graph", other_},
                                        {"crashed", crashed_},
                                        {"hung", hung_},
                                        {"past_768_mb", over_memory_},
                                        {"refused_otherwise", refused_otherwise_}}) {
      testing::Test::RecordProperty(key_ + "_" + column, count);
    }
    const std::string cases = text::join(faults_, "\n");
    EXPECT_GT(cases_, 0);
    EXPECT_EQ(other_, 0) << kind_ << "\n" << cases;
    EXPECT_EQ(crashed_, 0) << kind_ << "\n" << cases;
    EXPECT_EQ(hung_, 0) << kind_ << "\n" << cases;
    EXPECT_EQ(over_memory_, 0) << kind_ << "\n" << cases;
    EXPECT_EQ(refused_otherwise_, 0) << kind_ << "\n" << cases;
    if (by_the_seal_) {
      EXPECT_EQ(by_the_library_, 0) << kind_ << "\n" << cases;
    }
  }

 private:
  static std::string ended(const Child& child) {
    return fmt::format("{} with status {}: {}", child.hung ? "hung, killed," : "ended", child.exit_code,
                       text::last(child.output, 300));
  }

  void fault(int& column, const std::string& name, const std::string& what) {
    ++column;
    note(name, what);
  }

  void note(const std::string& name, const std::string& what) {
    if (faults_.size() < 25) faults_.push_back(name + ": " + text::first(what, 400));
  }

  std::string kind_;
  std::string key_;
  bool by_the_seal_;
  std::mutex mutex_;
  int cases_ = 0, refused_ = 0, by_the_library_ = 0, original_ = 0, other_ = 0, crashed_ = 0, hung_ = 0,
      over_memory_ = 0, refused_otherwise_ = 0;
  std::vector<std::string> faults_;
};

/// A lived graph of two thousand Leaves, and a checkpoint of twenty more on it run to its end: made once for the tests
/// here, in the first that asks.
struct Checkpointed {
  std::string before;
  std::string after;
  std::uint64_t changes = 0;  ///< How many changes of its files the checkpoint made.
  std::string read_before;    ///< What a child reads of each.
  std::string read_after;
};

const Checkpointed& checkpointed() {
  static const Checkpointed made = [] {
    Checkpointed graph;
    graph.before = lived_graph(2000);
    const Path path = paths::data_folder() / "checkpointed.db";
    files::replace(path, graph.before);
    graph.read_before = outcome_of(run_child("DISABLED_ReadsAndWrites", path));
    Files::remove(path);
    files::replace(path, graph.before);
    const Child complete = run_child("DISABLED_CheckpointsUpToAKill", path);
    if (complete.exit_code != 0) throw std::runtime_error(complete.output);
    graph.changes = std::stoull(text::before(text::after(complete.output, "made "), "\n"));
    graph.after = files::read(path).value();
    graph.read_after = outcome_of(run_child("DISABLED_ReadsAndWrites", path));
    Files::remove(path);
    return graph;
  }();
  return made;
}

class CheckedStates : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(graph.read_before, StartsWith(READ));
    ASSERT_THAT(graph.read_after, StartsWith(READ));
    ASSERT_NE(graph.read_before, graph.read_after);
    ASSERT_GT(graph.changes, 10U);
  }

  /// A path for one case of its own.
  static Path fresh(std::string_view what) {
    static std::atomic<int> cases = 0;
    return paths::data_folder() / fmt::format("{}_{}.db", what, cases++);
  }

  /// The files that a kill at the `call`-th change of the checkpoint leaves.
  static Files killed_at(std::uint64_t call) {
    const Path path = fresh("killed");
    files::replace(path, checkpointed().before);
    const Child died = run_child("DISABLED_CheckpointsUpToAKill", path, call);
    EXPECT_EQ(died.exit_code, 128 + SIGKILL) << "killed at change " << call << ": " << text::last(died.output, 2000);
    Files left = Files::of(path);
    Files::remove(path);
    return left;
  }

  /// Opens `state` in a child, counted in `tally`. Whether it read as the original.
  static bool open(Tally& tally, const std::string& name, const Files& state,
                   const std::vector<std::string>& originals) {
    const Path path = fresh("state");
    state.put(path);
    const Child child = run_child("DISABLED_ReadsAndWrites", path);
    const bool original = tally.count(name, child, path, originals, Files::of(path).changed_from(state));
    Files::remove(path);
    return original;
  }

  const Checkpointed& graph = checkpointed();
};

TEST_F(CheckedStates, ACheckpointWithNothingWrittenChangesNothing) {
  const Path path = fresh("unchanged");
  files::replace(path, graph.before);
  const Child child = run_child("DISABLED_ZeroesAPageWhileOpenAndCheckpoints", path);
  ASSERT_EQ(child.exit_code, 0) << child.output;
  const std::string left = files::read(path).value();
  EXPECT_EQ(identity_of(left), identity_of(graph.before)) << "the checkpoint drew a new identity";
  const auto differs = std::ranges::mismatch(left, graph.before);
  EXPECT_TRUE(left == graph.before) << "the file changed, first at byte " << differs.in1 - left.begin() << " of "
                                    << left.size();
}

/// A page zeroed on the disk while the graph is open, and then a checkpoint with nothing written, as the service
/// makes every five minutes and as it shuts down, or one that writes a Leaf: the checkpoint either leaves the file as
/// it was or refuses in the sentence, keeping the write in the log, and the next open reads the graph as it was or
/// refuses.
TEST_F(CheckedStates, APageZeroedWhileTheGraphIsOpenIsNotSealedIn) {
  const std::vector<std::size_t> pages = spread(graph.before.size() / PAGE, count(64, graph.before.size() / PAGE));
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "a Leaf written" : "nothing written");
    const Path undamaged = fresh("undamaged");
    files::replace(undamaged, graph.before);
    const Child made = run_child("DISABLED_ZeroesAPageWhileOpenAndCheckpoints", undamaged, 0, {.write = write});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    const std::string original = outcome_of(run_child("DISABLED_ReadsAndWrites", undamaged));
    ASSERT_THAT(original, StartsWith(READ));

    Tally tally(write ? "a page zeroed while open, a Leaf written and checkpointed"
                      : "a page zeroed while open, checkpointed with nothing written",
                write ? "zeroed_while_open_written" : "zeroed_while_open");
    std::atomic<int> checkpoint_ok = 0, checkpoint_refused = 0;
    std::mutex mutex;
    std::vector<std::string> failed_otherwise;
    on_threads(pages.size(), [&](std::size_t index) {
      const std::size_t page = pages[index];
      const Path path = fresh("open");
      files::replace(path, graph.before);
      const Child first =
          run_child("DISABLED_ZeroesAPageWhileOpenAndCheckpoints", path, 0, {.page = page, .write = write});
      const std::string name = fmt::format("page {}", page);
      if (first.hung || first.exit_code != 0) {
        tally.count_making(name + ", as it checkpointed", first);
      } else {
        tally.count_peak(name + ", as it checkpointed", first);
        const Files left = Files::of(path);
        const std::string said = text::before(text::after(first.output, "the checkpoint was refused: "), "\n");
        if (!text::contains(first.output, "the checkpoint was refused: ")) {
          ++checkpoint_ok;
        } else if (testing::Matches(told_as_damaged(path))(std::string(REFUSED) + said) &&
                   (!write || (left.log && !left.log->empty()))) {
          ++checkpoint_refused;
        } else {
          const std::lock_guard held(mutex);
          failed_otherwise.push_back(fmt::format("{}: {}{}", name, left.log ? "" : "the log is gone: ", said));
        }
        std::vector<std::string> originals{original};
        if (text::contains(first.output, "the write was refused")) originals.push_back(graph.read_before);
        const Child second = run_child("DISABLED_ReadsAndWrites", path);
        tally.count(name, second, path, originals, Files::of(path).changed_from(left));
      }
      Files::remove(path);
    });
    std::cout << fmt::format("  its checkpoints: {} ok, {} refused in the sentence, {} failed otherwise", checkpoint_ok,
                             checkpoint_refused, failed_otherwise.size())
              << std::endl;
    RecordProperty(fmt::format("zeroed_while_open{}_checkpoints_ok", write ? "_written" : ""), checkpoint_ok);
    RecordProperty(fmt::format("zeroed_while_open{}_checkpoints_refused", write ? "_written" : ""), checkpoint_refused);
    EXPECT_THAT(failed_otherwise, testing::IsEmpty());
    tally.report();
  }
}

/// A page of the file zeroed by another program while a checkpoint of twenty Leaves runs, just before each of its file
/// changes, and while a write's commit is followed by a merge of the long log that it leaves: each is refused in the
/// sentence with the log kept, or leaves a file that reads as the same work undamaged left it. The checkpoint that
/// seals the file proves, in the same read, that the pages it did not write are as the last seal describes them.
TEST_F(CheckedStates, APageZeroedWhileACheckpointRunsIsNotSealedIn) {
  const std::size_t pages = graph.before.size() / PAGE;
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "a commit's merge" : "a checkpoint");
    const Path undamaged = fresh("undamaged_run");
    files::replace(undamaged, graph.before);
    const Child made = run_child("DISABLED_ZeroesAPageWhileACheckpointRuns", undamaged, 0, {.write = merge});
    ASSERT_THAT(made.output, testing::HasSubstr(merge ? "\nwrote\n" : "\ncheckpointed\n"));
    const std::uint64_t changes = std::stoull(text::before(text::after(made.output, "made "), "\n"));
    const std::string after = files::read(undamaged).value();
    const std::string original = outcome_of(run_child("DISABLED_ReadsAndWrites", undamaged));
    ASSERT_THAT(original, StartsWith(READ));
    Files::remove(undamaged);
    const auto zero_at = [](const std::string& file, std::size_t page) {
      return (page + 1) * PAGE <= file.size() && file.substr(page * PAGE, PAGE) == std::string(PAGE, '\0');
    };

    Tally tally(merge ? "a page zeroed while a commit's merge runs" : "a page zeroed while a checkpoint runs",
                merge ? "zeroed_in_a_merge" : "zeroed_in_a_checkpoint");
    std::atomic<int> refused = 0;
    std::mutex mutex;
    std::vector<std::string> refused_otherwise, sealed_in;
    const std::uint64_t every = count(merge ? 25 : 10, 1);
    on_threads((changes + every - 1) / every, [&](std::size_t index) {
      const std::uint64_t call = 1 + index * every;
      const std::size_t page = call * 37 % pages;
      const Path path = fresh("zeroed_as_it_runs");
      files::replace(path, graph.before);
      const Child first =
          run_child("DISABLED_ZeroesAPageWhileACheckpointRuns", path, call, {.page = page, .write = merge});
      const std::string name = fmt::format("page {} zeroed at change {}", page, call);
      if (first.hung || first.exit_code != 0) {
        tally.count_making(name, first);
      } else {
        tally.count_peak(name, first);
        const Files left = Files::of(path);
        if (text::contains(first.output, "the change was refused: ")) {
          const std::string said = text::before(text::after(first.output, "the change was refused: "), "\n");
          if (testing::Matches(told_as_damaged(path))(std::string(REFUSED) + said) && left.log && !left.log->empty()) {
            ++refused;
          } else {
            const std::lock_guard held(mutex);
            refused_otherwise.push_back(fmt::format("{}: {}{}", name, left.log ? "" : "the log is gone: ", said));
          }
        }
        const Child second = run_child("DISABLED_ReadsAndWrites", path);
        tally.count(name, second, path, {original}, Files::of(path).changed_from(left));
        // Read, with the page zero where the same work undamaged left it written: the damage was sealed in.
        if (outcome_of(second).starts_with(READ) && zero_at(left.db, page) && !zero_at(after, page)) {
          const std::lock_guard held(mutex);
          sealed_in.push_back(name);
        }
      }
      Files::remove(path);
    });
    std::cout << fmt::format("  {} of {} refused as they ran, in the sentence with the log kept", refused,
                             (changes + every - 1) / every)
              << std::endl;
    RecordProperty(fmt::format("{}_refused_as_it_ran", merge ? "zeroed_in_a_merge" : "zeroed_in_a_checkpoint"),
                   refused.load());
    EXPECT_THAT(refused_otherwise, testing::IsEmpty());
    EXPECT_THAT(sealed_in, testing::IsEmpty()) << "damage sealed in";
    tally.report();
  }
}

/// Each state that a kill leaves in a checkpoint opens as the graph with every Leaf whose write had returned, or is
/// refused in the sentence: as it was left, with a page of its file zeroed, and with a page of its shadow file zeroed.
TEST_F(CheckedStates, EveryStateThatAKillLeavesInACheckpointIsReadWholeOrRefused) {
  const std::uint64_t every = count(10, 1);
  const std::size_t pages = graph.before.size() / PAGE;
  const std::size_t zeroed_per_state = count(2, 4);
  Tally as_left("killed in a checkpoint", "killed");
  Tally with_a_page("killed in a checkpoint, a page of the file zeroed", "killed_page_zeroed");
  Tally with_a_shadow_page("killed in a checkpoint, a page of the shadow file zeroed", "killed_shadow_page_zeroed");
  on_threads((graph.changes + every - 1) / every, [&](std::size_t index) {
    const std::uint64_t call = 1 + index * every;
    const Files left = killed_at(call);
    open(as_left, fmt::format("killed at change {}", call), left, {graph.read_after});
    for (std::size_t nth = 0; nth < zeroed_per_state; ++nth) {
      const std::size_t page = (call * 37 + nth * pages / zeroed_per_state) % pages;
      Files damaged = left;
      if ((page + 1) * PAGE > damaged.db.size()) continue;
      damaged.db = zeroed(damaged.db, page);
      if (damaged == left) continue;  // A free page, zero already.
      open(with_a_page, fmt::format("killed at change {}, page {} zeroed", call, page), damaged, {graph.read_after});
    }
    if (left.shadow && left.shadow->size() >= PAGE) {
      Files damaged = left;
      const std::size_t page = left.shadow->size() / PAGE / 2;
      damaged.shadow = zeroed(*damaged.shadow, page);
      if (damaged == left) return;
      open(with_a_shadow_page, fmt::format("killed at change {}, page {} of the shadow file zeroed", call, page),
           damaged, {graph.read_after});
    }
  });
  RecordProperty("checkpoint_file_changes", static_cast<int>(graph.changes));
  for (Tally* tally : {&as_left, &with_a_page, &with_a_shadow_page}) tally->report();
}

std::string header_of(const std::string& file) { return file.substr(0, SEAL_AT); }

/// The file copied alone, without its log or shadow file, as a backup program or a copy by hand would catch it while a
/// checkpoint applies its pages, from the write of its header on: at each change of the file, and read by a copier
/// that races a checkpoint of a larger change, torn between pages. Each copy reads as the graph before the checkpoint,
/// as after it, or is refused in the sentence.
TEST_F(CheckedStates, AFileCopiedAloneWhileACheckpointAppliesItIsReadWholeOrRefused) {
  // The first kill that finds the checkpoint's header in the file.
  std::uint64_t low = 1, high = graph.changes;
  while (low < high) {
    const std::uint64_t middle = (low + high) / 2;
    if (header_of(killed_at(middle).db) == header_of(graph.before)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const std::uint64_t first = low;
  std::cout << fmt::format("  the checkpoint writes its header at its change {} of {}", first - 1, graph.changes)
            << std::endl;
  RecordProperty("changes_from_the_header_on", static_cast<int>(graph.changes - first + 2));
  Tally at_a_change("copied alone at a change while a checkpoint applies it", "copied_at_a_change");
  on_threads(graph.changes - first + 1, [&](std::size_t index) {
    const std::uint64_t call = first + index;
    open(at_a_change, fmt::format("copied before change {}", call), Files{killed_at(call).db},
         {graph.read_before, graph.read_after});
  });
  at_a_change.report();

  // Torn copies: each read whole while a checkpoint of two hundred Leaves runs, kept where it holds the new header and
  // differs from the copy before it and from what the checkpoint left.
  constexpr int LEAVES = 200;
  const std::size_t wanted = count(60, 300);
  std::mutex mutex;
  std::vector<std::string> torn;
  std::string after;
  std::atomic<int> races = 0;
  on_threads(count(20, 250), [&](std::size_t) {
    {
      const std::lock_guard held(mutex);
      if (torn.size() >= wanted) return;
    }
    ++races;
    const Path path = fresh("raced");
    files::replace(path, graph.before);
    std::atomic<bool> done = false;
    Child checkpointed;
    std::jthread checkpoint([&] {
      checkpointed = run_child("DISABLED_CheckpointsUpToAKill", path, 0, {.leaves = LEAVES});
      done = true;
    });
    std::vector<std::string> caught;
    while (!done) {
      std::optional<std::string> copy = files::read(path);
      if (!copy || copy->size() < PAGE || header_of(*copy) == header_of(graph.before)) continue;
      if (caught.empty() || caught.back() != *copy) caught.push_back(std::move(*copy));
    }
    checkpoint.join();
    EXPECT_EQ(checkpointed.exit_code, 0) << checkpointed.output;
    const std::string left = files::read(path).value();
    Files::remove(path);
    std::erase(caught, left);
    const std::lock_guard held(mutex);
    if (after.empty()) after = left;
    torn.insert(torn.end(), std::make_move_iterator(caught.begin()), std::make_move_iterator(caught.end()));
  });
  ASSERT_FALSE(after.empty());
  if (torn.size() > wanted) torn.resize(wanted);
  const Path left = fresh("raced");
  files::replace(left, after);
  const std::string read_after = outcome_of(run_child("DISABLED_ReadsAndWrites", left));
  ASSERT_THAT(read_after, StartsWith(READ));
  Files::remove(left);
  std::cout << fmt::format("  {} torn copies caught in {} checkpoints", torn.size(), races.load()) << std::endl;
  Tally torn_copies("copied alone, torn, while a checkpoint applies it", "copied_torn");
  on_threads(torn.size(), [&](std::size_t index) {
    open(torn_copies, fmt::format("torn copy {}", index), Files{torn[index]}, {graph.read_before, read_after});
  });
  EXPECT_GT(torn.size(), 0U);
  torn_copies.report();
}

/// Each byte of the seal, and of the tag, the identity and the parent identity of the checkpoint in the header, changed
/// alone and beside pages zeroed all through the file: each such file is refused in the sentence before the library
/// reads it, or, where the byte is one that nothing reads, read as it was.
TEST_F(CheckedStates, AChangedByteOfTheSealOrOfTheIdentityIsRefused) {
  const std::size_t tag = std::string_view(graph.before).substr(0, 128).find(IDENTITY_TAG);
  ASSERT_NE(tag, std::string_view::npos);
  ASSERT_NE(graph.before.substr(SEAL_AT, 64), std::string(64, '\0')) << "the file is sealed";
  std::vector<std::size_t> offsets;
  for (std::size_t at = SEAL_AT; at < PAGE; ++at) offsets.push_back(at);
  for (std::size_t at = tag; at < tag + 24; ++at) offsets.push_back(at);
  // Pages that the library would read wrong, were the file not checked.
  std::string stripes = graph.before;
  for (std::size_t page = 2; page < graph.before.size() / PAGE; page += 16) stripes = zeroed(stripes, page);

  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> alone, beside_a_zeroed_page;
  for (const std::size_t at : offsets) {
    const auto byte = static_cast<unsigned char>(graph.before[at]);
    const std::vector<unsigned> values{byte ^ 0xFFU, byte ^ 0x01U, 0U, static_cast<unsigned char>(graph.after[at])};
    for (std::size_t nth = 0; nth < values.size(); ++nth) {
      if (!long_run() && nth != at % values.size()) continue;
      if (values[nth] == byte) continue;
      std::string changed = graph.before;
      changed[at] = static_cast<char>(values[nth]);
      const std::string name = fmt::format("byte {} from {:#04x} to {:#04x}", at, byte, values[nth]);
      alone.push_back({name, changed});
      std::string striped = stripes;
      striped[at] = changed[at];
      beside_a_zeroed_page.push_back({name + ", every 16th page zeroed", striped});
    }
  }
  Tally changed("a byte of the seal or the identity changed", "changed_byte", true);
  Tally beside("a byte of the seal or the identity changed, every 16th page zeroed", "changed_byte_pages_zeroed", true);
  std::mutex mutex;
  std::vector<std::string> read_as_it_was;
  on_threads(alone.size() * 2, [&](std::size_t index) {
    const Case& one = index % 2 == 0 ? alone[index / 2] : beside_a_zeroed_page[index / 2];
    if (open(index % 2 == 0 ? changed : beside, one.name, Files{one.bytes}, {graph.read_before})) {
      const std::lock_guard held(mutex);
      read_as_it_was.push_back(one.name);
    }
  });
  std::ranges::sort(read_as_it_was);
  std::cout << "  read as they were: " << text::join(read_as_it_was, "; ") << std::endl;
  changed.report();
  beside.report();
}

/// A file that an earlier build left, with no seal, with each of its pages in turn zeroed or of 0xFF, with its log of
/// writes not yet merged and without: each is read whole in a process of its own before the store trusts it, so that
/// each is refused in the sentence with its files kept, or read as it was, and none reads as another graph, ends the
/// process that opens it, hangs or grows past 768 MB, there or in the process that reads it apart. Undamaged, it opens
/// and reads as it was.
TEST_F(CheckedStates, AnEarlierBuildsFileIsReadWholeApartBeforeItIsTrusted) {
  const std::string earlier = as_an_earlier_build_left_it(graph.before);
  const Path logged = fresh("earlier_logged");
  files::replace(logged, earlier);
  const Child died = run_child("DISABLED_CheckpointsUpToAKill", logged, 1);
  ASSERT_EQ(died.exit_code, 128 + SIGKILL) << text::last(died.output, 2000);
  const Files with_log = Files::of(logged);
  Files::remove(logged);
  ASSERT_TRUE(with_log.log && !with_log.log->empty());
  ASSERT_TRUE(with_log.db == earlier) << "the kill came before the checkpoint changed the file";
  const Files without_log{earlier};

  for (const Files& undamaged : {without_log, with_log}) {
    const bool log = undamaged.log.has_value();
    SCOPED_TRACE(log ? "with its log" : "without a log");
    const Path path = fresh("earlier");
    undamaged.put(path);
    const std::string original = outcome_of(run_child("DISABLED_ReadsAndWrites", path));
    Files::remove(path);
    if (!log) {
      ASSERT_EQ(original, graph.read_before) << "an undamaged file of an earlier build reads as it was";
    }
    ASSERT_THAT(original, StartsWith(READ));

    const std::vector<std::size_t> pages = spread(earlier.size() / PAGE, count(10, earlier.size() / PAGE));
    Tally tally(log ? "an earlier build's file with its log, a page zeroed or of 0xFF"
                    : "an earlier build's file, a page zeroed or of 0xFF",
                log ? "earlier_logged" : "earlier");
    on_threads(pages.size() * 2, [&](std::size_t index) {
      const std::size_t page = pages[index / 2];
      const char filling = index % 2 == 0 ? '\0' : '\xff';
      Files damaged = undamaged;
      damaged.db.replace(page * PAGE, PAGE, std::string(PAGE, filling));
      if (damaged.db == undamaged.db) return;
      const Path graph_path = fresh("earlier_damaged");
      damaged.put(graph_path);
      Child child = run_child("DISABLED_ReadsAndWrites", graph_path);
      child.peak_kb = std::max(child.peak_kb, reader_peak_kb(child));
      tally.count(fmt::format("page {} {}", page, filling == 0 ? "zeroed" : "of 0xFF"), child, graph_path, {original},
                  Files::of(graph_path).changed_from(damaged));
      Files::remove(graph_path);
    });
    tally.report();
  }
}

}  // namespace
}  // namespace orrivane::test
