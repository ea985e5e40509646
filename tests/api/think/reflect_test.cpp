/*
 * Covers what surrounds a reflective conversation: drawing a maxim or options from it, the
 * person's own notes and ledger, and the archive of closed conversations. Requests go through a
 * session on a test service, and the results are checked in the live dialogue state and in the
 * side files kept beside the graph. An extraction takes two model calls, first a summary and then
 * the maxim or options, so replies are queued in pairs. A reopened archive leaves its name and
 * length in the dialogue state, and closing relies on both to decide where the conversation goes.
 */
#include <gmock/gmock.h>

#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "session/manager.h"
#include "support/process_wide.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using test::Reply;
using testing::HasSubstr;
using testing::Not;

class WebReflect : public testing::Test {
 protected:
  WebReflect() { test::sandbox().configure("OPERATOR_MODE", true); }

  test::WebReply post(std::string_view address, Json body = Json::object()) const {
    body["session_id"] = id;
    return service.post(address, body);
  }
  test::WebReply get(std::string_view address, std::string_view query = "") const {
    return service.get(fmt::format("{}?session_id={}{}", address, id, query));
  }
  std::string active_db() const { return session_manager.require(id)->active_db; }
  // A reference into the live session, so tests can plant state as well as read it. It follows the
  // current id, which some tests switch to another session.
  Json& state() const { return session_manager.require(id)->dialogue_state; }
  Path archives() const { return _reflect_archive_dir(active_db()); }

  /// An archived conversation of `turns` messages, the person's first.
  void archive(std::string_view name, int turns, Json extra = Json::object()) const {
    Json history = Json::array();
    for (int turn = 0; turn < turns; ++turn) {
      // Even turns are the person's and odd ones the philosopher's.
      history.push_back({{"role", turn % 2 ? "philosopher" : "person"}, {"content", fmt::format("turn {}", turn)}});
    }
    extra["history"] = history;
    write_side_file(archives() / name, extra);
  }

  test::ScriptedProvider provider;
  test::WebService service;
  std::string id = service.open();
};

TEST_F(WebReflect, ExtractsAMaximOrTwoOptionsFromTheLastEightMessages) {
  // With no conversation to draw on, the three fields come back empty and the model is not called.
  EXPECT_EQ(post("/reflect/extract", {{"intent", "test"}}).json(),
            Json({{"maxim", ""}, {"option_a", ""}, {"option_b", ""}}));
  EXPECT_TRUE(provider.requests().empty());

  Json history = Json::array();
  for (int turn = 0; turn < 12; ++turn) {
    // Even turns carry a capitalised role, which is taken for the person: the prompt below shows
    // m4 as the Person's.
    history.push_back({{"role", turn % 2 ? "philosopher" : "Philosopher"}, {"content", fmt::format("m{}", turn)}});
  }
  state()["think_history"] = history;
  // The summary comes first and is trimmed before it is kept. The second reply has text around its
  // JSON and a stray brace after it, and the record is still found.
  provider.queue("  She is torn between telling and keeping quiet.  ",
                 "Here it is:\n{\"maxim\":\n \"I will tell her\"} and more }");
  EXPECT_EQ(post("/reflect/extract", {{"intent", "test"}}).json()["maxim"], "I will tell her");
  // Twelve messages run from m0 to m11, so the last eight begin at m4 and m3 must be absent.
  EXPECT_THAT(provider.prompts()[0], AllOf(HasSubstr("Person: m4\nPhilosopher: m5"), Not(HasSubstr("m3"))));
  EXPECT_EQ(state()["reflect_context_summary"], "She is torn between telling and keeping quiet.");

  // The reply has no option_b, which comes back as an empty string rather than being left out.
  provider.queue("   ", R"({"option_a": "Tell her"})");  // A blank summary keeps the last one.
  EXPECT_EQ(post("/reflect/extract", {{"intent", "Test"}}).json(),
            Json({{"maxim", ""}, {"option_a", "Tell her"}, {"option_b", ""}}));
  EXPECT_EQ(state()["reflect_context_summary"], "She is torn between telling and keeping quiet.");

  const std::string first_tab = id;  // A tab that hasn't opened Think draws on the conversation as it is kept.
  // Saved to the file beside the graph. The session opened next has no conversation in its own
  // state, so what it draws on must come from there.
  _save_reflect_history(active_db(), history.get<Transcript>());
  id = service.open();
  provider.queue("", R"({"maxim": "I will tell her"})");
  EXPECT_EQ(post("/reflect/extract", {{"intent", "test"}}).json()["maxim"], "I will tell her");
  EXPECT_THAT(provider.last_prompt(), HasSubstr("Person: m10\nPhilosopher: m11"));
  id = first_tab;

  provider.queue(Reply::failure(), R"({"maxim": ""})");
  EXPECT_EQ(post("/reflect/extract", {{"intent", "test"}}).json()["maxim"], "");
  // Two extractions' worth of replies. A list or a number where text belongs is treated as empty,
  // not turned into text.
  provider.queue("", Json{{"maxim", {"I will tell her"}}}, "", Json{{"option_a", {"Tell her"}}, {"option_b", 2}});
  EXPECT_EQ(post("/reflect/extract", {{"intent", "test"}}).json()["maxim"], "");
  EXPECT_EQ(post("/reflect/extract", {{"intent", "decide"}}).json(),
            Json({{"maxim", ""}, {"option_a", ""}, {"option_b", ""}}));
}

TEST_F(WebReflect, AnExtractionRefusedPartWayKeepsNoSummaryOfIt) {
  // A demo whose allowance runs out after the summary: the extraction is refused, and so is the summary.
  test::sandbox().configure("OPERATOR_MODE", false);
  test::sandbox().configure("SINGLE_USER_MODE", false);
  // The summary uses up the single call allowed, which leaves none for the extraction.
  test::sandbox().configure("DEMO_CALL_CAP_PER_KEY", 1);
  forget_process_wide_state();  // so that the allowance is read again
  session_manager.require(id)->is_demo = true;
  state()["think_history"] = Json::array({{{"role", "person"}, {"content", "Should I tell her?"}}});
  provider.queue("She is torn.", R"({"maxim": "I will tell her"})");
  const test::WebReply refused = post("/reflect/extract", {{"intent", "test"}});
  EXPECT_EQ(refused.status, 502) << refused.body;
  // Two replies were queued but one request was made: the second call was refused before it
  // reached the provider.
  EXPECT_EQ(provider.requests().size(), 1);
  // The summary had arrived by then, so it must not be stored until the extraction has succeeded
  // as well.
  EXPECT_FALSE(state().contains("reflect_context_summary"));
}

TEST_F(WebReflect, KeepsWhatThePersonWroteAndTheirLedgerBesideTheGraph) {
  EXPECT_EQ(get("/reflect/context").json()["content"], "");
  post("/reflect/context", {{"content", "first"}});
  // Replaces the first text instead of adding to it, and is trimmed on the way.
  post("/reflect/context", {{"content", "  I work nights.\n\n\n"}});
  id = service.open();  // Another session on the same graph.
  EXPECT_EQ(get("/reflect/context").json()["content"], "I work nights.");

  post("/ledger/save", {{"entry_text", " Tell the truth. "}});
  // An empty entry is still recorded, as a dated heading with nothing under it. Unlike the context
  // above, the ledger grows with each save.
  post("/ledger/save", {{"entry_text", ""}});
  const std::string today = clock::today();
  EXPECT_EQ(get("/ledger").json()["content"], fmt::format("---\n{0}\nTell the truth.\n\n---\n{0}", today));
}

TEST_F(WebReflect, ListsMarksAndShowsArchivesOnlyFromItsOwnFolder) {
  EXPECT_EQ(get("/reflect/history").json()["sessions"], Json::array());
  archive("2025-01-01_10-00.json", 2, {{"archived_at", "2025-01-01T10:00:00"}, {"title", "Older"}});
  archive("2025-01-01_10-01.json", 2, {{"archived_at", "2025-01-01T10:01:00"}, {"title", "Newer"}});
  archive("bare.json", 1);
  archive("SHOUTED.JSON", 1);
  files::replace(archives() / "broken.json", "{oops");

  const Json listed = get("/reflect/history").json()["sessions"];
  // Five files were written. The one with the upper-case extension and the one that is not JSON
  // are left out, and neither spoils the listing.
  ASSERT_EQ(listed.size(), 3);
  EXPECT_EQ(listed[0]["title"], "Newer");
  // Missing details get defaults, and with no archive time it sorts last. The turn count is 0
  // although the history holds one message, so it is taken from a stored field and not counted
  // from the history.
  EXPECT_EQ(listed[2], Json({{"filename", "bare.json"},
                             {"archived_at", ""},
                             {"title", ""},
                             {"opening_line", ""},
                             {"turn_count", 0},
                             {"favourite", false}}));

  EXPECT_EQ(post("/reflect/history/favourite?session_id=" + id + "&filename=bare.json").json()["favourite"], true);
  // The folders in the name are dropped, so this reaches bare.json in the archive folder. The
  // value at the end is the mark just set.
  EXPECT_EQ(get("/reflect/history/view", "&filename=..%2F..%2Fbare.json").json().back(), true);
  // Marking adds its field after the existing ones, so the history keeps its place at the front of
  // the file.
  EXPECT_EQ(read_side_file(archives() / "bare.json", Json::object()).items().begin().key(), "history");
  const std::string too_long(300, 'x');
  // Each of these ends in 404, also the name that points at a file beside the archive folder and
  // the one too long for common file systems, which must not surface as a server error.
  for (const std::string& name : {std::string(), std::string(".."), std::string("../individual_reflect.json"),
                                  std::string("broken.json"), std::string("missing.json"), too_long}) {
    EXPECT_EQ(get("/reflect/history/view", fmt::format("&filename={}", name)).status, 404) << name;
  }
}

TEST_F(WebReflect, AReopenedConversationIsClosedIntoItsOwnArchive) {
  archive("mined.json", 4, {{"proposals_found", 3}});
  EXPECT_EQ(post("/reflect/history/continue", {{"filename", "missing.json"}}).status, 404);
  // Both kinds of slash separate folders here, so the name is reduced to mined.json, and that bare
  // name is what the state keeps.
  const Json reopened = post("/reflect/history/continue", {{"filename", "a/b\\mined.json"}}).json();
  EXPECT_EQ(reopened["response"], "Picking this back up.");
  EXPECT_EQ(reopened["history"].size(), 4);
  // The length at reopening is what a later close compares with: still 4 messages means that
  // nothing new was said.
  EXPECT_EQ(state()["think_turns_at_resume"], 4);
  EXPECT_EQ(state()["think_continued_from_archive"], "mined.json");
  EXPECT_EQ(_load_reflect_history(active_db()).size(), 4);
  post("/reflect/history/continue", {{"filename", "mined.json"}});  // Reopened again as it is, it stays as mined.
  EXPECT_EQ(read_side_file(archives() / "mined.json", Json::object())["proposals_found"], 3);
  EXPECT_EQ(state()["think_turns_at_resume"], 4);

  provider.when("conversation transcript", "Title");
  EXPECT_EQ(post("/explore/think/close").json()["response"], "No new conversation to review.");
  // Closing without a new turn still writes the archive again, with its count of proposals back at
  // 0, and into the same file, so the folder holds one.
  EXPECT_EQ(read_side_file(archives() / "mined.json", Json::object())["proposals_found"], 0);
  EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(archives())), 1);

  // Another session closes into the archive meanwhile: this conversation then gets an archive of its own.
  post("/reflect/history/continue", {{"filename", "mined.json"}});
  // Stands in for the other session by replacing the file directly. Its history no longer matches
  // the one that was reopened.
  write_side_file(archives() / "mined.json",
                  {{"title", "Another talk"}, {"history", {{{"role", "person"}, {"content", "Something else"}}}}});
  // A standing reply for prompts that nothing else matches, so the turn and the close need no
  // exact queue.
  provider.otherwise("Go on.");
  post("/explore/think/turn", {{"input", "more"}});
  post("/explore/think/close");
  EXPECT_EQ(read_side_file(archives() / "mined.json", Json::object())["title"], "Another talk");
  // The other talk keeps its file and this conversation adds a second one, so neither is lost.
  EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(archives())), 2);
}

}  // namespace
}  // namespace orrivane
