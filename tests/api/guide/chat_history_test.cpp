/*
 * Exercises the chat history endpoints and /chat/resume through the test web service, checking
 * both the replies and the files left on disk. The fixture opens one session; its helpers put that
 * session's id into requests and work out the live thread's file and the archive folder from the
 * session's active_db. Tests write threads straight into those places, so no chat turn has to run
 * first, then call an endpoint and read the listing, the view or the disk. The paths are worked
 * out anew on each call, so a test that assigns another id moves the helpers to that session. The
 * scripted provider stands in for the model that titles a closed thread.
 */
#include <gmock/gmock.h>

#include "api/core/side_files.h"
#include "api/core/transcripts.h"
#include "api/core/usage.h"
#include "session/manager.h"
#include "support/files.h"
#include "support/lists.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using namespace testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class WebChatHistory : public testing::Test {
 protected:
  WebChatHistory() {
    // Member initialisers run before this body, so the session in `id` is already open when the
    // mode is set.
    test::sandbox().configure("OPERATOR_MODE", true);
    provider.when("produce a short title", "A talk");
  }

  test::WebReply post(std::string_view address, Json body = Json::object()) const {
    // The session id overwrites any session_id in the body. The body is taken by value, so the
    // caller's object stays as it was.
    body["session_id"] = id;
    return service.post(address, body);
  }
  test::WebReply get(std::string_view address, std::string_view query = "") const {
    // The query is appended as it stands, so a caller starts it with an ampersand and
    // percent-encodes its own values.
    return service.get(fmt::format("{}?session_id={}{}", address, id, query));
  }
  std::string active_db() const { return session_manager.require(id)->active_db; }
  Path archives() const { return _chat_archive_dir(active_db()); }
  Path live_file() const { return _chat_sidecar_path(active_db()); }
  Json listed() const { return get("/chat/history").json()["sessions"]; }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const Json& entry : listed()) found.push_back(entry["filename"]);
    return found;
  }
  // Puts the thread where /chat/resume reads it from, without running a turn.
  void live(const Json& thread) const { write_side_file(live_file(), thread); }
  /// An archived conversation of `turns` messages, the person's first.
  void archive(std::string_view name, int turns, Json extra = Json::object()) const {
    Json history = Json::array();
    for (int turn = 0; turn < turns; ++turn) {
      // Even turns are the person's: three turns give user "turn 0", assistant "turn 1", user
      // "turn 2".
      history.push_back({{"role", turn % 2 ? "assistant" : "user"}, {"content", fmt::format("turn {}", turn)}});
    }
    // The other fields of `extra` lie beside the history at the top level of the file; a history
    // passed in `extra` would be replaced.
    extra["history"] = history;
    write_side_file(archives() / name, extra);
  }

  test::ScriptedProvider provider;
  test::WebService service;
  // Declared last because its initialiser calls `service`, and members are built in the order of
  // declaration.
  std::string id = service.open();
};

TEST_F(WebChatHistory, CloseArchivesAThreadThatThePersonSpokeInAndResumeRestoresIt) {
  // With no live file, resume gives an empty history and close still answers ok, without even
  // creating the archive folder.
  EXPECT_EQ(get("/chat/resume").json(), Json({{"history", Json::array()}}));
  EXPECT_EQ(post("/chat/history/close").json(), Json({{"ok", true}}));
  EXPECT_FALSE(fs::exists(archives()));

  // A thread that holds nothing but the guide's greeting is dropped on close: its live file goes
  // and no archive appears.
  live({{{"role", "assistant"}, {"content", "Hello."}}});
  post("/chat/history/close");
  EXPECT_FALSE(fs::exists(live_file()));
  EXPECT_THAT(listed(), IsEmpty());

  const Json thread = {{{"role", "user"}, {"content", "How do verdicts work?"}},
                       {{"role", "assistant"}, {"content", "So."}}};
  live(thread);
  EXPECT_EQ(get("/chat/resume").json()["history"], thread);
  post("/chat/history/close");
  ASSERT_THAT(listed(), SizeIs(1));
  EXPECT_EQ(listed()[0]["title"], "A talk");
  // The count is of messages, not of exchanges: one question and one answer make 2.
  EXPECT_EQ(listed()[0]["turn_count"], 2);
  EXPECT_EQ(listed()[0]["opening_line"], "How do verdicts work?");

  // Deleting the live thread skips the archive, so the listing stays at one entry. The second call
  // finds no live file and still succeeds.
  live(thread);
  EXPECT_EQ(post("/chat/history/delete-live").json(), Json({{"ok", true}}));
  EXPECT_FALSE(fs::exists(live_file()));
  EXPECT_EQ(post("/chat/history/delete-live").status, 200);
  EXPECT_THAT(listed(), SizeIs(1));
}

TEST_F(WebChatHistory, SwitchingRecordingOffDeletesEverythingAndOnRestoresNothing) {
  // Usage counters must outlive the purge: the 7 is read back after recording has been switched
  // off and on again.
  write_side_file(_usage_sidecar_path(active_db()), {{"login_count", 7}});
  // A favourite is spared by the pruning of old archives but not by this purge, which empties the
  // folder.
  archive("dear.json", 2, {{"favourite", true}});
  archive("plain.json", 2);
  live({{{"role", "user"}, {"content", "hi"}}});
  EXPECT_EQ(get("/chat/history/preferences").json(), Json({{"opt_out", false}}));

  // A request without an opt_out field switches recording off; switching it on again takes an
  // explicit false.
  EXPECT_EQ(post("/chat/history/opt-out").json(), Json({{"ok", true}}));
  EXPECT_EQ(get("/chat/history/preferences").json(), Json({{"opt_out", true}}));
  EXPECT_FALSE(fs::exists(live_file()));
  EXPECT_TRUE(fs::is_empty(archives()));
  // While recording is off, a live file that turns up by other means is not handed out by resume.
  live({{{"role", "user"}, {"content", "written elsewhere"}}});
  EXPECT_EQ(get("/chat/resume").json()["history"], Json::array());

  EXPECT_EQ(post("/chat/history/opt-out", {{"opt_out", false}}).status, 200);
  EXPECT_EQ(get("/chat/history/preferences").json()["opt_out"], false);
  EXPECT_EQ(json::integer(_load_usage_state(active_db()), "login_count"), 7);
  EXPECT_THAT(listed(), IsEmpty());
}

TEST_F(WebChatHistory, APurgeThatLeavesSomethingBehindSaysSoAndKeepsTheSwitchOff) {
  // A directory with something in it cannot be removed by a plain delete, so the purge is sure to
  // leave an entry behind.
  fs::create_directories(archives() / "stuck" / "inside");
  const test::WebReply refused = post("/chat/history/opt-out");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.json()["detail"], "Some stored conversations could not be deleted.");
  // The preference holds even though the request failed: an incomplete purge must not leave
  // recording on.
  EXPECT_EQ(get("/chat/history/preferences").json()["opt_out"], true);
}

TEST_F(WebChatHistory, TheListingPrunesOldArchivesAndPutsTheNewestFirst) {
  // The two clocks disagree on purpose. Of the three dated here, old.json has the latest
  // archived_at yet is the one pruned, because age is taken from the file's modification time,
  // while archived_at sets the order.
  archive("old.json", 2, {{"archived_at", "2026-01-01T10:00:00"}});
  archive("dear.json", 2, {{"archived_at", "2026-01-01T09:00:00"}, {"favourite", true}});
  archive("recent.json", 2, {{"archived_at", "2026-01-01T08:00:00"}});
  for (const auto& [name, age] :
       {std::pair{"old.json", 91 * 24h}, {"dear.json", 400 * 24h}, {"recent.json", 89 * 24h}}) {
    // Set after the files are written, since writing them would reset the time. At 91 days a plain
    // archive goes, at 89 it stays, and a favourite stays even at 400.
    fs::last_write_time(archives() / name, fs::file_time_type::clock::now() - age);
  }
  archive("b.json", 2, {{"archived_at", "2026-06-01T10:00:00"}});
  archive("a.json", 2, {{"archived_at", "2026-06-01T10:00:00"}});
  archive("bare.json", 0);
  // These three are passed over by the listing: one does not parse, one is no object, and one
  // lacks the .json ending. With old.json pruned, five of the nine files remain.
  files::replace(archives() / "broken.json", "{not json");
  files::replace(archives() / "list.json", "[1]");
  files::replace(archives() / "note.txt", "{}");

  const Json sessions = listed();
  ASSERT_THAT(sessions, SizeIs(5));
  std::vector<std::string> folder_order;  // Equally new archives keep it.
  for (const auto& entry : fs::directory_iterator(archives())) {
    const std::string name = entry.path().filename();
    if (name == "a.json" || name == "b.json") folder_order.push_back(name);
  }
  // The iteration order of a folder is unspecified, so the expected order of the tie is read from
  // the disk instead of assumed from the names.
  EXPECT_THAT((std::vector<std::string>{sessions[0]["filename"], sessions[1]["filename"]}),
              ElementsAreArray(folder_order));
  // Fields that the file lacks come back with defaults, not as null, and an archive without a date
  // sorts last.
  EXPECT_EQ(sessions[4], Json({{"filename", "bare.json"},
                               {"archived_at", ""},
                               {"title", ""},
                               {"opening_line", ""},
                               {"turn_count", 0},
                               {"favourite", false}}));
  // Being a favourite does not lift an archive: dear.json stays behind the two newer ones.
  EXPECT_EQ(sessions[2]["filename"], "dear.json");
  EXPECT_EQ(sessions[3]["filename"], "recent.json");
  EXPECT_FALSE(fs::exists(archives() / "old.json"));
  EXPECT_TRUE(fs::exists(archives() / "broken.json"));
  EXPECT_TRUE(fs::exists(archives() / "note.txt"));
}

TEST_F(WebChatHistory, FavouriteViewAndDeleteActOnlyOnAnArchiveOfTheFolder) {
  archive("one.json", 2, {{"title", "One"}, {"favourite", ""}});
  // Decoded, the name is ../../one.json. Its last part alone is used, so the request lands on
  // one.json inside the archive folder.
  EXPECT_EQ(post("/chat/history/favourite?session_id=" + id + "&filename=..%2F..%2Fone.json").json(),
            Json({{"favourite", true}}));
  // %5C is a backslash, which is cut at like a slash, so a\b\one.json also comes down to one.json.
  EXPECT_EQ(get("/chat/history/view", "&filename=a%5Cb%5Cone.json").json()["favourite"], true);
  EXPECT_EQ(get("/chat/history/view", "&filename=one.json").json()["title"], "One");

  files::replace(archives() / "broken.json", "{not json");
  for (const std::string name : {"", ".", "..", "missing.json", "broken.json"}) {
    EXPECT_EQ(get("/chat/history/view", "&filename=" + name).status, 404) << name;
    // Here the file name travels in the query with a null body, so the `post` helper, which fills
    // in a JSON body, is bypassed.
    EXPECT_EQ(service.post("/chat/history/favourite?session_id=" + id + "&filename=" + name, Json()).status, 404);
    EXPECT_EQ(post("/chat/history/continue", {{"filename", name}}).status, 404) << name;
  }
  for (const std::string name : {"", ".", ".."}) {
    EXPECT_EQ(post("/chat/history/delete", {{"filename", name}}).json()["detail"], "Archive not found.");
  }
  // A dot name would point at the folder itself or its parent, so the folder must still stand
  // after those deletes.
  EXPECT_TRUE(fs::is_directory(archives()));

  // Deleting does not need a readable file: broken.json answers 404 to a view but can be removed,
  // once.
  EXPECT_EQ(post("/chat/history/delete", {{"filename", "x/broken.json"}}).json(), Json({{"ok", true}}));
  EXPECT_EQ(post("/chat/history/delete", {{"filename", "broken.json"}}).json()["detail"], "Archive not found.");
  EXPECT_EQ(service.get("/chat/history?session_id=nobody").json()["detail"], "Session not found: nobody");
}

TEST_F(WebChatHistory, AContinuedThreadIsArchivedBackIntoItsOwnFileWhileItIsTheSameThread) {
  archive("first.json", 2, {{"favourite", true}, {"archived_at", "2026-01-01T09:00:00"}});
  archive("second.json", 2, {{"archived_at", "2026-01-02T09:00:00"}});
  const Json unclosed = {{{"role", "user"}, {"content", "an unclosed thread"}}};
  live(unclosed);

  const Json continued = post("/chat/history/continue", {{"filename", "first.json"}}).json();
  EXPECT_EQ(continued["response"], "Picking this back up.");
  EXPECT_THAT(continued["history"], SizeIs(2));
  // Three are first.json, second.json and the thread that was live when first.json was continued.
  EXPECT_THAT(listed(), SizeIs(3));  // The unclosed thread was archived, not lost.

  Json thread = continued["history"];
  // The thread still begins with the continued history, which is what makes it the same one; 2
  // messages plus 1 give the turn_count of 3 below.
  thread.push_back({{"role", "user"}, {"content", "more"}});
  live(thread);
  // Without the step in time, first.json could share its archived_at with the thread archived just
  // before, and the first place would be a tie.
  test::sandbox().clock.advance(1min);
  post("/chat/history/close");
  const Json sessions = listed();
  ASSERT_THAT(sessions, SizeIs(3));
  EXPECT_EQ(sessions[0]["filename"], "first.json");
  EXPECT_EQ(sessions[0]["turn_count"], 3);
  // Rewriting the archive must carry its favourite mark over.
  EXPECT_EQ(sessions[0]["favourite"], true);

  post("/chat/history/continue", {{"filename", "first.json"}});
  post("/chat/history/continue", {{"filename", "second.json"}});
  // Drops the live copy of second.json's thread. The unrelated thread that follows must get a file
  // of its own, making four, and leave second.json as it was.
  post("/chat/history/delete-live");
  live({{{"role", "user"}, {"content", "something else"}}});
  post("/chat/history/close");
  EXPECT_THAT(listed(), SizeIs(4));
  EXPECT_EQ(get("/chat/history/view", "&filename=second.json").json()["history"][0]["content"], "turn 0");

  archive("empty.json", 0);
  fs::remove(archives() / "empty.json");
  // This file has no history field at all, which continuing treats as an empty thread.
  write_side_file(archives() / "empty.json", Json{{"title", "No thread"}});
  EXPECT_EQ(post("/chat/history/continue", {{"filename", "empty.json"}}).json()["history"], Json::array());
  EXPECT_EQ(get("/chat/resume").json()["history"], Json::array());
}

TEST_F(WebChatHistory, AThreadIsClosedAndContinuedUnderItsFirstWordsWhenNobodyPaysForATitle) {
  test::sandbox().configure("OPERATOR_MODE", false);
  // Opened after the mode is switched off, so that the new session is made under that mode.
  id = service.open();  // a session that nobody pays for
  archive("first.json", 2);
  // The title comes from the person's first message, not from the greeting: the line break becomes
  // a space and the trailing space goes, giving "My father's care".
  live({{{"role", "assistant"}, {"content", "Hello."}}, {{"role", "user"}, {"content", "My father's\ncare "}}});
  const test::WebReply continued = post("/chat/history/continue", {{"filename", "first.json"}});
  ASSERT_EQ(continued.status, 200) << continued.body;
  EXPECT_EQ(continued.json()["history"][0]["content"], "turn 0");
  live({{{"role", "user"}, {"content", "How do verdicts work?"}}});
  EXPECT_EQ(post("/chat/history/close").json(), Json({{"ok", true}}));
  EXPECT_FALSE(fs::exists(live_file()));
  // The untitled entry is first.json, which was written without a title and gains none by being
  // continued.
  EXPECT_THAT(lists::map(listed(), [](const Json& entry) { return entry["title"].get<std::string>(); }),
              UnorderedElementsAre("", "My father's care", "How do verdicts work?"));
  EXPECT_TRUE(provider.requests().empty()) << "no title is asked for that nobody pays for";
}

}  // namespace
}  // namespace orrivane
