#include <filesystem>

#include "api/core/assessed.h"
#include "api/core/demo_copies.h"
#include "api/core/graphs.h"
#include "api/core/who_pays.h"
#include "api/demos/demo_files.h"
#include "api/demos/routes.h"
#include "engine/collective/collective_assessment.h"
#include "engine/collective/trade_off.h"
#include "graph_store/genesis.h"
#include "support/clock.h"
#include "support/console.h"

namespace orrivane {
namespace {

struct DemoCharacter {
  std::string label;  ///< The display name, which keys the results.
  std::string key;    ///< The prepared graph is "demo_" + key + ".db".
};

constexpr auto STORES =
    "The Merry Men have accumulated a season's worth of stores — food, coin, and equipment from the Sheriff's "
    "operations. The surrounding villages are struggling. Two paths are open for these resources.";
constexpr auto CONVOY =
    "The village of Locksley has three weeks of grain left before starvation sets in. The Sheriff seized the harvest "
    "as tax. His convoy passes tomorrow carrying the surplus. Two paths are available.";

const std::vector<DecideOption> STORES_OPTIONS{
    {"Distribute to villages",
     "Deliver the full stores to Locksley and the surrounding villages immediately. The people are hungry and the aid "
     "is theirs by right. The band's operational reserves will be depleted until new supplies can be gathered."},
    {"Reserve operational capacity",
     "Retain enough stores to sustain the band's training, equipment, safe houses, and escape routes for the coming "
     "months. The villages receive a partial distribution now, but the band's ability to operate — and deliver future "
     "relief — is preserved."},
};
const std::vector<DecideOption> CONVOY_OPTIONS{
    {"Raid the convoy",
     "Intercept the Sheriff's grain shipment under cover of night and distribute it directly to Locksley and the "
     "surrounding villages. Guaranteed immediate relief — and direct confrontation with the Sheriff's authority."},
    {"Build alliances",
     "Spend the next month cultivating sympathetic contacts at court, applying political pressure, and working "
     "through legitimate channels. Locksley suffers further in the interim, but avoids escalation that could destroy "
     "everything built in Sherwood."},
};

const DemoCharacter ROBIN{"Robin Hood", "robin"};
const DemoCharacter LITTLE_JOHN{"Little John", "littlejohn"};
const DemoCharacter MARIAN{"Maid Marian", "marian"};

constexpr clock::Seconds PAUSE_BETWEEN_CHARACTERS{2};

ORRIVANE_MODEL(DemoSessionPayload,
               (std::string, session_id),
               (std::string, orrivane_mode),
               (std::string, contributor_tag),
               (std::string, active_db),
               (bool, is_demo),
               (std::string, demo_character),
               (std::string, demo_situation),
               (std::vector<DecideOption>, demo_options));

/// Each character's incoherence for the option, null for one whose results hold none of it; their mean, null unless
/// every character rated it.
ORRIVANE_MODEL(DemoMatrixRow,
               (std::string, option),
               (OrderedMap<std::optional<double>>, personal_scores),
               (std::optional<double>, mean_ie));
ORRIVANE_MODEL(DemoCollectiveResult,
               (std::string, situation),
               (std::vector<std::string>, participants),
               (std::vector<DecideOption>, options),
               (std::vector<DemoMatrixRow>, matrix),
               (OrderedMap<std::vector<OptionAssessment>>, full_results),
               (std::string, narrative));

/// A copy of Robin Hood's graph under a tag that no other copy has: a tag is drawn again until its name is free.
Path demo_session_copy(const Path& source) {
  for (;;) {
    const Path copy = paths::data_folder() / fmt::format("demo_session_{}.db", run_tag());
    try {
      copy_demo_graph(source, copy);
    } catch (const std::filesystem::filesystem_error& error) {
      if (error.code() != std::errc::file_exists) throw;
      continue;
    }
    try {
      record_demo_copy(copy);
      return copy;
    } catch (...) {
      // A copy that no record names would never be swept.
      delete_graph(copy.native());
      throw;
    }
  }
}

DemoSessionPayload create_demo_session() {
  const Path source = demo_graph(ROBIN.key);
  if (!std::filesystem::exists(source)) {
    throw http::Error(404, fmt::format("Demo graph not found. Run: {}", seeder_program().filename().string()));
  }
  const Path copy = demo_session_copy(source);
  try {
    // Named as every session names its graph, and no reply tells where the data folder lies on the server's disk.
    const std::string active_db = "~/.qrv-kg/" + copy.filename().string();
    const HeldSession session = session_manager.create("individual", ROBIN.key, active_db);
    session->is_demo = true;
    _apply_session_api_key(*session);
    initialize_manifold_schema_kuzu(*_get_driver(copy.native()));
    return {.session_id = session->session_id,
            .orrivane_mode = session->orrivane_mode,
            .contributor_tag = session->contributor_tag,
            .active_db = active_db,
            .is_demo = true,
            .demo_character = ROBIN.label,
            .demo_situation = CONVOY,
            .demo_options = CONVOY_OPTIONS};
  } catch (...) {
    // A session that failed to open is gone with its request, and its copy goes with it.
    try {
      delete_recorded_demo_copy(copy);
    } catch (const std::exception&) {
      // The failure to tell is the first one; the start-up sweep takes what is left.
    }
    throw;
  }
}

/// The run's copies by character key, with one tag that names none of the files there.
OrderedMap<Path> name_copies(const std::vector<DemoCharacter>& chars) {
  for (;;) {
    const std::string tag = run_tag();
    OrderedMap<Path> copies;
    bool free = true;
    for (const DemoCharacter& character : chars) {
      copies[character.key] = paths::data_folder() / fmt::format("demo_coll_{}_{}.db", tag, character.key);
      free = free && !std::filesystem::exists(copies[character.key]);
    }
    if (free) return copies;
  }
}

/// The run's copies, each deleted with its log when this goes, whatever happened; one that won't go is left.
class RunCopies {
 public:
  explicit RunCopies(OrderedMap<Path> names) : names_(std::move(names)) {}
  RunCopies(const RunCopies&) = delete;
  RunCopies& operator=(const RunCopies&) = delete;
  ~RunCopies() {
    for (const Path& copy : made_) {
      try {
        delete_database(copy);
      } catch (const std::exception&) {
        // The next copy is still to go.
      }
    }
  }

  /// Only a copy made here is deleted, never a file that was there before.
  void make(const DemoCharacter& character) {
    copy_demo_graph(demo_graph(character.key), of(character));
    made_.push_back(of(character));
  }
  const Path& of(const DemoCharacter& character) const { return *names_.find(character.key); }

 private:
  OrderedMap<Path> names_;
  std::vector<Path> made_;
};

/// Each character's options, assessed on a copy of their graph that nobody else can reach.
ResultsByPerson assess_on_copies(const std::vector<DemoCharacter>& chars, const std::vector<DecideOption>& options,
                                 std::string_view situation) {
  RunCopies copies(name_copies(chars));
  for (const DemoCharacter& character : chars) copies.make(character);
  ResultsByPerson results;
  for (std::size_t at = 0; at < chars.size(); ++at) {
    const DemoCharacter& character = chars[at];
    console::line("[demo/collective] assessing {}...", character.label);
    const std::shared_ptr<KuzuDriver> driver = get_driver(copies.of(character));
    initialize_manifold_schema_kuzu(*driver);
    try {
      results[character.label] = assessed([&] { return assess_options_agentic(options, driver.get(), situation); });
    } catch (...) {
      driver->close();
      throw;
    }
    driver->close();
    if (at + 1 < chars.size()) clock::sleep(PAUSE_BETWEEN_CHARACTERS);
  }
  return results;
}

std::vector<DemoMatrixRow> matrix_of(const ResultsByPerson& results, const std::vector<std::string>& labels,
                                     const std::vector<DecideOption>& options) {
  std::vector<DemoMatrixRow> matrix;
  for (const PersonalScores& row : personal_scores(results, labels, options)) {
    matrix.push_back({.option = row.option, .personal_scores = row.scores, .mean_ie = row.mean});
  }
  return matrix;
}

DemoCollectiveResult _run_demo_collective_scenario(const std::vector<DemoCharacter>& chars, std::string_view situation,
                                                   const std::vector<DecideOption>& options) {
  for (const DemoCharacter& character : chars) {
    if (!std::filesystem::exists(demo_graph(character.key))) {
      throw http::Error(404, fmt::format("Demo graph not found: demo_{}.db — run seed_demo_graphs", character.key));
    }
  }
  const ResultsByPerson results = assess_on_copies(chars, options, situation);
  DemoCollectiveResult result{.situation = std::string(situation), .options = options};
  for (const DemoCharacter& character : chars) {
    result.participants.push_back(character.label);
    result.full_results[character.label] = results.value_or(character.label, {});
  }
  result.matrix = matrix_of(results, result.participants, options);
  result.narrative = generate_collective_decide_narrative(results, options, situation);
  return result;
}

DemoCollectiveResult demo_collective_assess(const http::Request& request) {
  _authorize_demo_request(request);
  return _run_demo_collective_scenario({ROBIN, LITTLE_JOHN, MARIAN}, STORES, STORES_OPTIONS);
}

DemoCollectiveResult demo_collective_convoy(const http::Request& request) {
  _authorize_demo_request(request);
  return _run_demo_collective_scenario({ROBIN, LITTLE_JOHN}, CONVOY, CONVOY_OPTIONS);
}

}  // namespace

http::Routes demo_decision_routes() {
  return {
      {"POST", "/demo/session", create_demo_session, {404}},
      {"POST", "/demo/collective", demo_collective_assess, {400, 404, 502}},
      {"POST", "/demo/collective/convoy", demo_collective_convoy, {400, 404, 502}},
  };
}

}  // namespace orrivane
