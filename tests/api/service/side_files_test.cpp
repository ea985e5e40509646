#include "api/core/side_files.h"

#include <thread>

#include <gmock/gmock.h>

#include "api/core/checkin.h"
#include "api/core/transcripts.h"
#include "api/core/usage.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr auto GRAPH = "~/.qrv-kg/my.graph.db";
constexpr std::int64_t NEW_YEAR_2025 = 1'735'689'600'000;

std::set<std::string> names_in(const Path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(SideFiles, KeepTheNewestOpeningsAndReplaceGarbage) {
  files::replace(paths::data_folder() / "my.graph_think_openings.json", "[oops");
  for (const char* opening : {"a", "b", "é"}) _append_think_opening(GRAPH, opening, 2);
  EXPECT_EQ(files::read(_think_openings_path(GRAPH)), "[\n  \"b\",\n  \"é\"\n]");
}

TEST(SideFiles, ConcurrentCountsAreAllKeptAndTheCapIsExact) {
  test::sandbox().clock.freeze_at(NEW_YEAR_2025);
  std::atomic<int> allowed = 0;
  {
    std::vector<std::jthread> requests;
    for (int request = 0; request < 25; ++request) {
      requests.emplace_back([&] {
        _increment_login_count(GRAPH);
        allowed += _check_and_increment_search_cap(GRAPH) ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(allowed, CHAT_SEARCH_DAILY_CAP);
  EXPECT_EQ(_load_usage_state(GRAPH)["login_count"], 25);
  test::sandbox().clock.advance(24h);
  EXPECT_TRUE(_check_and_increment_search_cap(GRAPH));
}

TEST(Checkin, ComesEveryThirtyDaysAndAsksAboutAbandonmentOnlyWithConsent) {
  test::sandbox().clock.freeze_at(NEW_YEAR_2025);
  const auto offer_after = [](std::chrono::hours wait) {
    test::sandbox().clock.advance(wait);
    return json::text(_next_checkin_offer(GRAPH), "type");
  };
  const auto set = [](const char* key, const Json& value) {
    Json state = _load_checkin_state(GRAPH);
    state[key] = value;
    _save_checkin_state(GRAPH, state);
  };
  EXPECT_EQ(offer_after(0h), "");
  const std::pair<Json, const char*> THIRDS[] = {
      {nullptr, "abandonment_consent"}, {true, "abandonment"}, {false, "completed"}};
  for (const auto& [consent, third] : THIRDS) {
    set("abandonment_consent", consent);
    EXPECT_THAT((std::vector{offer_after(719h), offer_after(1h), offer_after(720h), offer_after(720h)}),
                ElementsAre("", "completed", "completed", third));
  }
  set("checkin_opt_out", true);
  EXPECT_EQ(offer_after(9999h), "");
}

TEST(Transcripts, AreArchivedUnderATitleAndNeverOverOneAnother) {
  test::ScriptedProvider provider;
  test::sandbox().clock.freeze_at(NEW_YEAR_2025);
  const Transcript history{{Speaker::PHILOSOPHER, "What\nmatters?"}, {Speaker::PERSON, "My sister."}};
  provider.queue("\"On sisters\"\nA second line");

  for (const Transcript& live : {Transcript{history[0]}, history, history, history}) {
    _save_reflect_history(GRAPH, live);
    _clear_reflect_history(GRAPH, "", 2);
  }

  EXPECT_THAT(provider.prompts().at(0), testing::EndsWith("else.\n\nPhilosopher: What\nmatters?\nPerson: My sister."));
  EXPECT_THAT(names_in(_reflect_archive_dir(GRAPH)),
              ElementsAre("2025-01-01_00-00-00.json", "2025-01-01_00-00-00_2.json", "2025-01-01_00-00.json"));
  const Path first = _reflect_archive_dir(GRAPH) / "2025-01-01_00-00.json";
  Json expected{{"archived_at", "2025-01-01T00:00:00"},
                {"favourite", false},
                {"turn_count", 2},
                {"opening_line", "What matters?"},
                {"title", "On sisters"},
                {"proposals_found", 2},
                {"history", history}};
  EXPECT_EQ(read_side_file(first, Json::object()), expected);
  EXPECT_FALSE(fs::exists(_reflect_sidecar_path(GRAPH)));

  write_side_file(first, {{"favourite", true}});
  _archive_reflect_session(GRAPH, history, "../2025-01-01_00-00.json");
  expected.update({{"favourite", true}, {"title", "My sister."}, {"proposals_found", 0}});
  EXPECT_EQ(read_side_file(first, Json::object()), expected);
}

TEST(Transcripts, PruningSparesFavouritesAndAFailedArchiveSparesTheLiveThread) {
  const test::ScriptedProvider provider;
  const OrderedMap<std::string> FILES{{"old.json", R"({"favourite": false})"},
                                      {"dear.json", R"({"favourite": true})"},
                                      {"odd.json", "[1]"},
                                      {"note.txt", "{\"a\": 1}"},
                                      {"cut.json.tmp", R"({"favourite": true, "hist)"}};  // A writing killed midway.
  for (const auto& [name, content] : FILES) files::replace(_chat_archive_dir(GRAPH) / name, content);
  _cleanup_old_archives(_chat_archive_dir(GRAPH));
  EXPECT_EQ(names_in(_chat_archive_dir(GRAPH)).size(), 5) << "a draft may still be being written";
  test::sandbox().clock.advance(91 * 24h);
  _cleanup_old_archives(_chat_archive_dir(GRAPH));
  EXPECT_THAT(names_in(_chat_archive_dir(GRAPH)), ElementsAre("dear.json", "note.txt", "odd.json"));

  EXPECT_TRUE(_purge_chat_history(GRAPH));
  ASSERT_TRUE(fs::remove(_chat_archive_dir(GRAPH)));
  files::replace(_chat_archive_dir(GRAPH), "not a folder");
  _save_chat_history(GRAPH, {{Speaker::USER, "Keep this"}});
  EXPECT_ANY_THROW(_clear_chat_history(GRAPH));
  EXPECT_EQ(_load_chat_history(GRAPH).size(), 1);
}

}  // namespace
}  // namespace orrivane
