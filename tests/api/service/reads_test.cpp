/*
 * Sends the service read requests and checks that the data folder lists the same entries after
 * each as before it. A table of requests goes through the fixture's `expect_unchanged_by`, which
 * puts a session id into the placeholders, lists the folder, sends the request and lists the
 * folder again. The listing holds names, not contents, so what these tests notice is a file or
 * folder that appears or vanishes. The three tests run the reads on a device without data, on one
 * whose graphs were deleted, and on one with sessions, a project and a mediation.
 */
#include <set>

#include <gmock/gmock.h>

#include "support/paths.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"
#include "tests/harness/web_client.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

/// Every entry of the data folder, by its path inside it.
std::set<std::string> data_entries() {
  std::set<std::string> names;
  // The directory iterator would throw on a folder that does not exist, and the first test runs on
  // just such a device. An empty set therefore stands both for a missing folder and for an empty
  // one.
  if (!fs::exists(paths::data_folder())) return names;
  for (const auto& entry : fs::recursive_directory_iterator(paths::data_folder())) {
    // A graph's log comes and goes as its writes are merged into it, and the digests of its pages, which hold nothing
    // of the graph, are kept beside it as it is sealed or found whole.
    const Path extension = entry.path().extension();
    if (extension != ".wal" && extension != ".pages") {
      names.insert(fs::relative(entry.path(), paths::data_folder()).string());
    }
  }
  return names;
}

/// A graph's own files, and the records that keep a group or a project in being: all else a read could make again.
bool kept(const Path& entry) {
  // The search for ".db" looks anywhere in the name, so "jo.db.wal" is kept along with "jo.db" and
  // writes that still sit in the log are not lost. Directories are kept too, as fs::remove throws
  // on one that is not empty.
  const std::string name = entry.filename().string();
  return fs::is_directory(entry) || name.find(".db") != std::string::npos || name.ends_with("_admin.json");
}

struct Read {
  std::string method;
  std::string target;  ///< "{session}" stands for each session's id in turn.
  // Stays null for a request without a body; `expect_unchanged_by` then passes it on without
  // filling in a session.
  Json body = nullptr;
};

/// The reads that name what they read, or nothing. `admin_key` is the key of the group Choir, when there is one.
std::vector<Read> reads_of_the_device(const std::string& admin_key) {
  // The table mixes names that exist in the fullest test, such as Choir, Jo and Plan, with names
  // that have nothing behind them, such as Nobody. Kim lies between: `open_everything` makes Kim a
  // participant of Plan but opens no graph under that name, so a lookup by name must not bring one
  // into being.
  return {
      {"GET", "/health"},
      {"GET", "/config"},
      {"GET", "/demo/org/rules"},
      {"GET", "/session/groups"},
      {"GET", "/personal-graphs"},
      {"GET", "/admin/sessions"},
      {"GET", "/org/group/Choir/roster"},
      {"GET", "/org/group/Nobody/roster"},
      {"GET", "/org/group/Jo/roster"},
      {"POST", "/org/group/Choir/verify-admin", {{"admin_key", admin_key}}},
      {"POST", "/org/group/Choir/verify-admin", {{"admin_key", "wrong"}}},
      {"POST", "/org/group/Nobody/verify-admin", {{"admin_key", "wrong"}}},
      {"GET", "/user/apikey/status?owner=Jo"},
      {"GET", "/user/apikey/status?owner=Kim"},
      {"GET", "/user/apikey/status?owner=ann"},
      {"GET", "/user/apikey/status?owner=Choir"},
      {"GET", "/tree/data/by-name?name=Jo"},
      {"GET", "/tree/data/by-name?name=Kim"},
      {"GET", "/tree/data/by-name?name=Choir"},
      {"GET", "/tree/data/by-name?name=individual"},
      {"GET", "/tree/data/by-name?name=org"},
      {"GET", "/mediate/contributors"},
      {"GET", "/mediate/pending/ann"},
      {"GET", "/project/groups"},
      {"GET", "/project/Plan"},
      {"GET", "/project/Plan/invite"},
      {"GET", "/project/Plan/setup"},
      {"GET", "/project/Plan/results"},
      {"GET", "/project/Plan/ends"},
      {"POST", "/project/Plan/coverage-gaps", {{"options", {{{"name", "Move"}}}}}},
      {"POST", "/project/Plan/readiness-check", {{"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}}},
      {"GET", "/mediate/session/gone?contributor_tag=ann"},
      {"GET", "/mediate/async/session/gone?contributor_tag=ann"},
      {"POST", "/mediate/async/session/gone/checkpoint/export", {{"contributor_tag", "ann"}}},
  };
}

class Reads : public testing::Test {
 protected:
  Reads() {
    test::sandbox().configure("OPERATOR_MODE", true);  // so that a read that asks the model gets its answer
    provider.otherwise("A plain answer.");
  }

  /// Opens a session on each kind of graph and a project, then takes away each file that a read could make again.
  void open_everything() {
    const test::WebReply group =
        service.post("/org/group/create", {{"group_name", "Choir"}, {"creator_tag", "boss"}, {"invite_code", "sing"}});
    // The reply to the group's creation carries the key, which `reads_of_the_device` later needs
    // for the verify-admin request that gives the right one.
    admin_key = json::text(group.json(), "admin_key");
    // The elements of a braced list are evaluated from left to right, so the sessions open in this
    // order. The last one opens the graph of Choir and therefore needs the group created above.
    sessions = {
        service.open(),
        service.open({{"orrivane_mode", "test"}}),
        service.open({{"active_db", "~/.qrv-kg/jo.db"}, {"name", "Jo"}}),
        service.open_as_member("ann"),
        service.open({{"orrivane_mode", "organization"},
                      {"contributor_tag", "boss"},
                      {"active_db", "~/.qrv-kg/Choir.group.db"}}),
    };
    EXPECT_EQ(service.post("/project/create", {{"name", "Plan"}, {"participants", {"ann", "Jo", "Kim"}}}).status, 200);
    EXPECT_EQ(service.post("/project/Plan/options", {{"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}}).status,
              200);
    const test::WebReply mediation =
        service.post("/mediate/async/session/create",
                     {{"stakeholder_a", "ann"}, {"stakeholder_b", "bo"}, {"contributor_tag", "ann"}});
    EXPECT_EQ(mediation.status, 200) << mediation.body;
    async_mediation = json::text(mediation.json(), "session_id");
    // A read that writes a file anew would go unseen if that file already lay there, because only
    // names are compared. With the file removed first, the same read adds a name and fails the
    // check.
    for (const auto& entry : fs::recursive_directory_iterator(paths::data_folder())) {
      if (!kept(entry.path())) fs::remove(entry.path());
    }
  }

  /// Makes the request, with "{session}" in it standing for `session`, and finds the data folder as it was.
  void expect_unchanged_by(const Read& read, const std::string& session = "") const {
    const auto fill = [&](std::string text) {
      // The 9 is the length of "{session}". The search starts again at the front after each
      // replacement, so it ends only because a session id does not itself contain the placeholder.
      // With the default empty session, the placeholder is simply cut out.
      for (std::size_t at; (at = text.find("{session}")) != std::string::npos;) text.replace(at, 9, session);
      return text;
    };
    const std::string target = fill(read.target);
    // Filling the dumped text reaches a placeholder at whatever depth it sits in the body. The id
    // lands inside a JSON string, so it must hold nothing that JSON would need escaped.
    const Json body = read.body.is_null() ? read.body : Json::parse(fill(read.body.dump()));
    const std::set<std::string> before = data_entries();
    // The reply's status is not looked at, so the tables can hold reads that find nothing or are
    // refused.
    service.request(read.method, target, body);
    EXPECT_EQ(data_entries(), before) << read.method << " " << target << " " << body.dump();
  }

  test::ScriptedProvider provider;
  test::WebService service;
  std::string admin_key;
  std::vector<std::string> sessions;
  std::string async_mediation;
};

TEST_F(Reads, NothingOnTheDeviceIsMadeByReadingIt) {
  for (const Read& read : reads_of_the_device("")) expect_unchanged_by(read);
  // `data_entries` gives the same empty set for a missing folder and an empty one, so only this
  // line notices a read that creates the bare folder.
  EXPECT_FALSE(fs::exists(paths::data_folder()));
}

TEST_F(Reads, AGraphThatIsGoneIsNotMadeAgainByReadingWhatIsLeftOfIt) {
  admin_key = json::text(
      service.post("/org/group/create", {{"group_name", "Choir"}, {"creator_tag", "boss"}, {"invite_code", "sing"}})
          .json(),
      "admin_key");
  service.open({{"active_db", "~/.qrv-kg/jo.db"}, {"name", "Jo"}});
  service.restart();
  for (const auto& entry : fs::directory_iterator(paths::data_folder())) {
    // This walk stays at the top level and takes whatever files have ".db" in their name, logs
    // included. Other records, such as a group's "_admin.json", stay behind for the reads to come
    // upon.
    if (entry.path().filename().string().find(".db") != std::string::npos) fs::remove(entry.path());
  }
  for (const Read& read : reads_of_the_device(admin_key)) expect_unchanged_by(read);
}

TEST_F(Reads, ReadingMakesNoGraphAndNoFileBesideOne) {
  // Comes first because it fills `sessions` and `admin_key`, which the loops below read.
  open_everything();
  // The first check-in visit starts its clock, a write by design, and stays out of this table.
  const std::vector<Read> PER_SESSION{
      {"GET", "/tree/data?session_id={session}"},
      {"GET", "/tree/data?session_id={session}&participant=ann"},
      {"GET", "/org/participants?session_id={session}"},
      {"GET", "/org/commitments?session_id={session}"},
      {"GET", "/org/coverage?session_id={session}"},
      {"GET", "/nodes/list?session_id={session}"},
      {"GET", "/explore/projects?session_id={session}"},
      {"GET", "/session/{session}/state"},
      {"GET", "/graph/backup?session_id={session}"},
      {"GET", "/graph/vacuum?session_id={session}"},
      {"GET", "/graph/ends?session_id={session}"},
      {"GET", "/graph/brief?session_id={session}"},
      {"GET", "/graph/health?session_id={session}"},
      {"GET", "/graph/ie-history?session_id={session}"},
      {"GET", "/reflect/context?session_id={session}"},
      {"GET", "/ledger?session_id={session}"},
      {"GET", "/reflect/history?session_id={session}"},
      {"GET", "/reflect/history/view?session_id={session}&filename=gone.json"},
      {"GET", "/chat/resume?session_id={session}"},
      {"GET", "/chat/history?session_id={session}"},
      {"GET", "/chat/history/view?session_id={session}&filename=gone.json"},
      {"GET", "/chat/history/preferences?session_id={session}"},
      {"GET", "/audit/status?session_id={session}"},
      {"GET", "/audit/decide-gate?session_id={session}"},
      {"GET", "/calibration/status?session_id={session}"},
      {"GET", "/org/gate-state?session_id={session}"},
      {"GET", "/org/context/gone/permitted?session_id={session}"},
      {"GET", "/org/context/gone/state?session_id={session}"},
      {"GET", "/org/cascade/status/{session}"},
      {"GET", "/org/decide/cache/{session}"},
      {"GET", "/individual/decide/cache/{session}"},
      {"POST", "/dialogue/turn", {{"session_id", "{session}"}, {"input", "/myends"}}},
      {"POST", "/dialogue/turn", {{"session_id", "{session}"}, {"input", "/tensions"}}},
      {"POST", "/dialogue/turn", {{"session_id", "{session}"}, {"input", "/registry"}}},
      {"POST", "/dialogue/turn", {{"session_id", "{session}"}, {"input", "/report"}}},
      {"POST", "/dialogue/turn", {{"session_id", "{session}"}, {"input", "/audit"}}},
      {"POST", "/dialogue/turn", {{"session_id", "{session}"}, {"input", "/help"}}},
      {"POST",
       "/verify/reasoning",
       {{"session_id", "{session}"},
        {"maxim", "I keep my word."},
        {"impact_list", {{{"id", "ROOT_JUSTICE"}, {"severity", "STRAIN"}}}}}},
      {"POST",
       "/verify/rerun",
       {{"session_id", "{session}"}, {"maxim", "I keep my word."}, {"user_correction", "Only to friends."}}},
      {"POST",
       "/individual/decide/restructure",
       {{"session_id", "{session}"}, {"option_names", {"Move", "Stay"}}, {"raw_arguments", "Move is far."}}},
      {"POST", "/individual/decide/analyse", {{"session_id", "{session}"}, {"tension_statement", "Near or far."}}},
      {"POST", "/individual/decide/synthesize", {{"session_id", "{session}"}}},
      {"POST",
       "/project/Plan/assignment-plan",
       {{"session_id", "{session}"}, {"options", {{{"name", "Cook"}}, {{"name", "Drive"}}}}}},
      {"POST", "/project/Plan/comportment", {{"project_name", "Plan"}, {"option_name", "Move"}}},
      {"POST", "/individual/checkin/preferences", {{"session_id", "{session}"}}},
      {"POST", "/individual/checkin/active-projects", {{"session_id", "{session}"}}},
      {"POST",
       "/individual/decide/readiness-check",
       {{"session_id", "{session}"}, {"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}}},
      {"POST",
       "/individual/decide/feasibility-check",
       {{"session_id", "{session}"}, {"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}}},
      {"POST",
       "/project/Plan/readiness-check",
       {{"session_id", "{session}"}, {"options", {{{"name", "Move"}}, {{"name", "Stay"}}}}}},
  };
  const std::vector<std::string> PAGES{"/",      "/app",    "/moral",      "/collective-login",
                                       "/tree",  "/audit",  "/org-matrix", "/org-commitments",
                                       "/nodes", "/mediate"};

  for (const std::string& session : sessions) {
    for (const Read& read : PER_SESSION) expect_unchanged_by(read, session);
  }
  for (const Read& read : reads_of_the_device(admin_key)) expect_unchanged_by(read);
  // ann and bo are the two parties of this mediation and zed is a stranger to it, so the loop also
  // covers a caller who has no part in it.
  for (const char* tag : {"ann", "bo", "zed"}) {
    expect_unchanged_by({"GET", fmt::format("/mediate/async/session/{}?contributor_tag={}", async_mediation, tag)});
    expect_unchanged_by({"POST",
                         fmt::format("/mediate/async/session/{}/checkpoint/export", async_mediation),
                         {{"contributor_tag", tag}}});
  }
  // The first page opens the terminal's own graph as soon as it shows, by design, so it is read only here, where the
  // graph is there.
  expect_unchanged_by({"GET", "/user/setup-status"});
  for (const std::string& page : PAGES) {
    const std::set<std::string> before = data_entries();
    // Here the status does count: a page that answered with an error would also leave the folder
    // alone and prove nothing.
    EXPECT_EQ(test::WebClient(service.port()).request("GET", page).status, 200) << page;
    EXPECT_EQ(data_entries(), before) << page;
  }
}

}  // namespace
}  // namespace orrivane
