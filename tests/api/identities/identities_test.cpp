/*
 * Plants graphs and side files in the data folder, sends the service requests that copy, list,
 * open and delete identities, and checks both the reply and what is left on disk. A graph is a .db
 * file, and what belongs to it lies beside it under the same stem, so most checks turn on which
 * stem a typed name leads to. The helpers write and list entries by bare name, and a marker ending
 * in _onboarded beside a graph is what the tests count as a personal identity. Two tests hold a
 * provider's reply back so that a deletion meets work still under way; there the order of waiting,
 * releasing and collecting matters.
 */
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "api/application.h"
#include "api/core/owner_keys.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "session/manager.h"
#include "support/files.h"
#include "support/paths.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::UnorderedElementsAre;

Path in_folder(std::string_view entry) { return paths::data_folder() / entry; }

// Overwrites whatever the entry held. Tests also pass an entry with a slash, such as
// "bo_onboarded/inside", to get a folder of that name with something in it.
void touch(std::string_view entry, std::string_view content = "") { files::replace(in_folder(entry), content); }

// Lists the top level alone, so a folder counts as one entry whatever it holds. A directory
// iterator has no set order, hence the sort, which lets ElementsAre compare exactly. The order is
// by byte: '.' comes before '_' and '_' before 'a', so "ann_x.db" precedes "ann_x_chat.json", and
// both precede "anna.db".
std::vector<std::string> entries_of(const Path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

/// A graph with a marker, as a first session leaves it.
void identity(std::string_view name) {
  { const test::Graph graph(name); }
  // The marker is written empty, so it keeps no typed name. A listing then shows the name of the
  // file, which the test of other scripts relies on for "older".
  touch(fmt::format("{}_onboarded", name));
}

// GoogleTest builds a new fixture for each test, so no two tests share a service. The tests reuse
// names such as "ann" and compare whole listings of the data folder, so each needs that folder to
// start without another test's entries.
class Identities : public testing::Test {
 protected:
  test::WebService service;
};

TEST_F(Identities, ACopyTakesTheGraphWithItsWritesAndOnlyTheListedSideFiles) {
  const test::Graph source("ann");
  source.leaf("l1", "Walk every morning", "BOUGH_VITALITY");
  // The first three suffixes are the ones expected in the copy. The key, the ledger and the chat
  // stay with the source, and a new kind of side file needs a decision here on which side it
  // falls.
  for (const char* suffix :
       {"_onboarded", "_reflect.json", "_usage.json", "_apikey.json", "_ledger.md", "_chat.json"}) {
    touch(fmt::format("ann{}", suffix), "x");
  }
  // A side file already lying under the target's stem does not block the copy, as there is no
  // annb.db yet. The listed kind is overwritten, so annb_reflect.json goes from "old" to "x".
  touch("annb_reflect.json", "old");
  touch("annb_chat.json", "kept");

  // Both names are trimmed, and the target then has two forms: "ann b" as the name shown in
  // listings and "annb" as the stem of its files.
  const test::WebReply copy = service.post("/graph/duplicate", {{"source_name", " ann "}, {"new_name", " ann b "}});
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_EQ(copy.json()["new_name"], "annb");
  EXPECT_THAT(copy.json()["copied"], ElementsAre("annb.db", "annb_onboarded", "annb_reflect.json", "annb_usage.json"));
  EXPECT_EQ(files::read(in_folder("annb_reflect.json")), "x");
  // Listed by the name it was given, which is not the source's.
  EXPECT_THAT(service.get("/personal-graphs").json()["names"], testing::Contains("ann b"));
  EXPECT_FALSE(std::filesystem::exists(in_folder("annb_apikey.json")));
  EXPECT_FALSE(std::filesystem::exists(in_folder("annb_ledger.md")));
  EXPECT_FALSE(std::filesystem::exists(in_folder("annb.db.wal")));
  // The leaf was written a moment ago and may still wait in the log: the copy has it all the same.
  EXPECT_EQ(test::Graph("annb").count("(:Project {id: 'l1'})"), 1);
  EXPECT_EQ(service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", "annb"}}).status, 409);
  EXPECT_EQ(service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", "ann-b"}}).status, 409)
      << "ann-b's graph is annb.db";
  // The copy is the graph of the identity of that name, whatever it holds.
  for (const char* name : {"ann.c", "Zoë"}) {
    // The expected stem comes from person_stem instead of being spelled out, so this pins that the
    // reply, the file on disk and that function agree, not how a dot or an accented letter is
    // written.
    const test::WebReply named = service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", name}});
    ASSERT_EQ(named.status, 200) << named.json();
    EXPECT_EQ(named.json()["new_name"], person_stem(name));
    EXPECT_TRUE(std::filesystem::exists(in_folder(person_stem(name) + ".db"))) << name;
  }
}

/// A copy keeps its source's database id, yet it goes on apart: the log of writes made on the copy, put beside the
/// source, is refused with how to put it aside and kept, where it was read into the source by row position.
TEST_F(Identities, TheLogOfACopyBesideItsSourceIsRefusedAndKept) {
  {
    const test::Graph source("ann");
    source.leaf("l1", "Walk every morning", "BOUGH_VITALITY");
  }
  ASSERT_EQ(service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", "bo"}}).status, 200);
  {
    const test::Graph copy("bo");
    // The leaf has to be written while the copy is open, so that it is still in bo.db.wal when
    // that log is taken. Called without options, copy_file throws if bo.db.wal is missing or
    // ann.db.wal already exists, so a wrong starting state fails here and not in a later check.
    copy.leaf("l2", "Written on the copy", "BOUGH_VITALITY");
    // As a kill would leave it, with the copy still open.
    std::filesystem::copy_file(in_folder("bo.db.wal"), in_folder("ann.db.wal"));
  }
  // Read before the request, to compare byte for byte afterwards: a refusal must not replay, cut
  // or delete the log.
  const std::optional<std::string> log = files::read(in_folder("ann.db.wal"));
  const test::WebReply refused = service.post("/session/create", {{"active_db", "~/.qrv-kg/ann.db"}});
  EXPECT_EQ(refused.status, 500);
  // Either of two reasons will do, but the message must in both cases name the log and say to move
  // it out of the folder, since that is the way back to a usable graph.
  EXPECT_THAT(refused.detail(), AllOf(testing::AnyOf(HasSubstr("the file is older than its log"),
                                                     HasSubstr("the file is not the one that its log")),
                                      HasSubstr("ann.db.wal and"), HasSubstr("out of its folder")));
  EXPECT_EQ(files::read(in_folder("ann.db.wal")), log) << "the log was changed";
  // Following the advice is enough: the same request now succeeds. The source still has its own l1
  // and nothing of the copy's l2, so the refused attempt wrote none of the log into it.
  std::filesystem::rename(in_folder("ann.db.wal"), paths::home() / "aside.wal");
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/ann.db"}}).status, 200);
  const test::Graph source("ann");
  EXPECT_EQ(source.count("(:Project {id: 'l1'})"), 1);
  EXPECT_EQ(source.count("(:Project {id: 'l2'})"), 0);
}

TEST_F(Identities, ACopyThatFailsNamesNoPathOfTheServersDisk) {
  identity("ann");
  // The slash turns bo_onboarded into a folder, so the marker can't be written as a file of that
  // name and the copy fails.
  touch("bo_onboarded/inside");  // where the copy's marker would go
  const test::WebReply copy = service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", "bo"}});
  EXPECT_EQ(copy.status, 500);
  EXPECT_THAT(copy.detail(), AllOf(HasSubstr("bo_onboarded"), Not(HasSubstr(paths::home().string()))));
  EXPECT_THAT(entries_of(paths::data_folder()), Not(Contains("bo.db"))) << "a failed copy leaves no graph behind";
  // With the obstacle gone, the same request must pass. A bo.db left over from the failure would
  // make it answer 409 instead.
  std::filesystem::remove_all(in_folder("bo_onboarded"));
  EXPECT_EQ(service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", "bo"}}).status, 200);
}

TEST_F(Identities, TheCalibrationRecordGoesWithItsGraphWhateverTheCaseOfTheName) {
  identity("Ann");
  const std::string record = R"({"last_calibration_date": "2026-01-02", "node_count_at_last_run": 0, "all_pass": true,
                                 "recalibration_threshold": 15, "llm_id": "", "results": []})";
  // The record lies under the lower-case stem although the graph is "Ann", so both copying and
  // deleting must look for it by the folded name.
  touch("ann_calibration.json", record);

  const test::WebReply copy = service.post("/graph/duplicate", {{"source_name", "Ann"}, {"new_name", "Ann B"}});
  ASSERT_EQ(copy.status, 200) << copy.body;
  EXPECT_THAT(copy.json()["copied"], ElementsAre("annb.db", "annb_onboarded", "annb_calibration.json"));
  // A session on the copy reads the date back, which shows that the record is found under the new
  // stem and not merely copied to it.
  const std::string session = service.open({{"active_db", "~/.qrv-kg/annb.db"}});
  EXPECT_EQ(service.get("/calibration/status?session_id=" + session).json()["last_date"], "2026-01-02");

  // A record that another graph's name shares in lower case is that graph's as well, and stays.
  identity("Bo");
  { const test::Graph graph("bo"); }
  // "Bo" and "bo" are two graphs that share this one record. Deleting "Bo" must leave it to "bo",
  // while ann_calibration.json goes with "Ann", as no other graph folds to "ann".
  touch("bo_calibration.json", record);
  ASSERT_EQ(service.request("DELETE", "/identity/Ann").status, 200);
  ASSERT_EQ(service.request("DELETE", "/identity/Bo").status, 200);
  EXPECT_FALSE(std::filesystem::exists(in_folder("ann_calibration.json")));
  EXPECT_TRUE(std::filesystem::exists(in_folder("annb_calibration.json")));
  EXPECT_TRUE(std::filesystem::exists(in_folder("bo_calibration.json")));
}

TEST_F(Identities, ACopyRefusesWhatItCannotDo) {
  { const test::Graph graph("ann"); }
  { const test::Graph digits(person_stem("\u0661\u0662\u0663")); }
  // A marker with no graph beside it, so "ghost" as a source must be reported as not found.
  touch("ghost_onboarded");
  // The record of a deleted group still holds its name: copying to "gone" gives 409 although no
  // graph of that name exists.
  touch("gone_admin.json", R"({"group_name": "gone", "status": "deleted"})");
  // The limit counts bytes: the 201-letter names in the table are one over it.
  const std::string too_long =
      "That name is too long to name a file: give one of at most 200 bytes (a letter beyond plain ASCII takes two to "
      "four).";
  // Both names are read as every road reads a name, and a graph is spoken of by the name it was asked for.
  const std::vector<std::tuple<std::string, std::string, int, std::string>> cases{
      {"ann", " ", 400, "source_name and new_name are required."},
      {"\u3000", "bo", 400, "source_name and new_name are required."},
      {"ann", " ann ", 400, "New name must differ from source name."},
      {"ann", "ANN", 400, "New name must differ from source name."},
      {"ann", std::string("bob\0x", 5), 400, "A name can't hold a control character: give it without."},
      {"ann", std::string(201, 'x'), 400, too_long},
      {std::string(201, 'a'), "ann_b", 400, too_long},
      {std::string(5'000, 'x'), "ann_b", 400, too_long},
      {"?!\u2026", "ann_b", 400, "'?!\u2026' can't be a name: a name needs at least one letter or digit."},
      {"ghost", "g2", 404, "Source graph 'ghost' not found."},
      {"Gh\u00f6st", "g2", 404, "Source graph 'Gh\u00f6st' not found."},
      {"ann", "ann", 400, "New name must differ from source name."},
      {"ann", "..", 400, "'..' can't be a name: a name needs at least one letter or digit."},
      {"ann", "gone", 409,
       "That graph is a group's: take part in it as a member, under your tag, or give another name."},
      {"ann", "\u0661\u0662\u0663", 409, "A graph named '\u0661\u0662\u0663' already exists."},
  };
  for (const auto& [source, target, status, detail] : cases) {
    const test::WebReply reply = service.post("/graph/duplicate", {{"source_name", source}, {"new_name", target}});
    EXPECT_EQ(reply.status, status) << target;
    EXPECT_EQ(reply.detail(), detail) << target;
  }
  // The digests of a graph's pages lie beside it once it has been sealed.
  std::vector<std::string> entries = entries_of(paths::data_folder());
  std::erase_if(entries, [](const std::string& name) { return name.ends_with(".db.pages"); });
  // These are the four entries planted above, so no refused request left a file behind.
  EXPECT_THAT(entries, ElementsAre("____7afc29c798e4.db", "ann.db", "ghost_onboarded", "gone_admin.json"));
  // A field that is missing altogether is 422, unlike a blank one, which is 400.
  EXPECT_EQ(service.post("/graph/duplicate", {{"source_name", "ann"}}).status, 422);
}

TEST_F(Identities, TheListingsOfIdentitiesAndGroups) {
  identity("a");
  identity("a_b");
  identity("demo_x");
  touch("lonely_onboarded");
  { const test::Graph graph("nomarker"); }
  // "a_b" comes before "a", which is the order of the marker files: in "a_b_onboarded" and
  // "a_onboarded" the third character decides, and 'b' sorts before 'o'. The marker without a
  // graph and the graph without a marker are both left out.
  EXPECT_EQ(service.get("/personal-graphs").json()["graphs"], Json::parse(R"(["a_b", "a", "demo_x"])"));

  // Writes one leaf for each tag, numbered p0, p1 and so on, so that a repeated tag gives a second
  // leaf and not a clash of ids. The graph is closed when the lambda returns, before the listing
  // is asked for.
  const auto group = [](std::string_view name, const std::vector<std::string>& tags) {
    const test::Graph graph(name);
    int n = 0;
    for (const std::string& tag : tags)
      graph.leaf(fmt::format("p{}", n++), "p", "BOUGH_CARE", 0.8, {{"contributor", tag}});
  };
  // Four leaves but two contributors: the repeated "zed" counts once and the blank tag not at all.
  group("team", {"zed", "Amy", "zed", ""});
  // Two leaves by one contributor, so this graph is not listed as a group.
  group("solo", {"amy", "amy"});
  group("individual", {"a", "b"});
  // The prefix "demo_" hides a graph from the groups, and case matters: "Demo_org" on the next
  // line is listed. Personal identities have no such rule, as "demo_x" above shows.
  group("demo_org", {"a", "b"});
  group("Demo_org", {"a", "b"});
  // A file that can't be opened as a graph must drop out of the listing without making the whole
  // request fail.
  touch("broken.db", "not a database");
  // A group made on the service is listed by the name it was typed with, beside its file's.
  ASSERT_EQ(
      service.post("/org/group/create", {{"group_name", " Garden Coop "}, {"creator_tag", "b"}, {"invite_code", "c"}})
          .status,
      200);
  // Adds leaves to the graph of the group just created, whose file stem is "gardencoop.group", so
  // that it has two contributors as "team" does.
  group("gardencoop.group", {"a", "b"});
  EXPECT_EQ(service.get("/session/groups").json()["groups"],
            Json::parse(R"([{"group": "Demo_org", "contributors": ["a", "b"], "name": "Demo_org"},
                            {"group": "gardencoop.group", "contributors": ["a", "b"], "name": "Garden Coop"},
                            {"group": "team", "contributors": ["Amy", "zed"], "name": "team"}])"));
}

TEST_F(Identities, AGraphWhoseFileNameOnlyFoldsOntoAGroupsIsNotThatGroups) {
  // A group made before its files were named apart from a person's keeps its record under its cleaned name.
  { const test::Graph group("Crew_b"); }
  touch("Crew_b_admin.json", R"({"group_name": "Crew_b", "display_name": "Crew b!", "admin_key_hash": "x"})");
  // A graph whose file name folds onto that cleaned name, with a marker and two contributors of its own.
  {
    const test::Graph graph("Crew-b");
    graph.leaf("p1", "p", "BOUGH_CARE", 0.8, {{"contributor", "amy"}});
    graph.leaf("p2", "p", "BOUGH_CARE", 0.8, {{"contributor", "zed"}});
  }
  touch("Crew-b_onboarded");

  EXPECT_THAT(service.get("/personal-graphs").json()["graphs"], ElementsAre("Crew-b"));
  // The name shown is the graph's own. "Crew b!" from the other graph's record must not appear,
  // although "Crew-b" folds to the stem of that record.
  EXPECT_EQ(service.get("/session/groups").json()["groups"],
            Json::parse(R"([{"group": "Crew-b", "contributors": ["amy", "zed"], "name": "Crew-b"}])"));
  // Two requests that differ in one character of the path: the first opens a person's graph, the
  // second reaches the graph that the admin record belongs to and is refused.
  EXPECT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/Crew-b.db"}}).status, 200);
  EXPECT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/Crew_b.db"}}).status, 409);
}

TEST_F(Identities, NamesOfOtherScriptsKeepGraphsApartAndAreListedAsTyped) {
  // Opens a session the way a first visit does, with the path built from the cleaned name and the
  // typed name sent beside it, which is how the listing can later show the name as typed.
  const auto first_visit = [&](const std::string& name) {
    service.open({{"active_db", fmt::format("~/.qrv-kg/{}.db", paths::safe_name(name))}, {"name", name}});
  };
  first_visit("سارة");
  first_visit("محمد");
  first_visit("Garden Coop");
  identity("older");  // Marked before names were kept: listed under its file's name.
  const Json listing = service.get("/personal-graphs").json();
  // Four names must give four graphs. If the two Arabic names were cleaned to the same stem, the
  // second visit would land in the first one's graph and the count would be three.
  ASSERT_EQ(listing["graphs"].size(), 4);
  EXPECT_THAT(listing["graphs"], testing::Contains("gardencoop"));
  EXPECT_THAT(listing["names"], UnorderedElementsAre("سارة", "محمد", "Garden Coop", "older"));
  // The two arrays run in parallel: the name at an index must lead to the graph at the same index,
  // as "Garden Coop" does to "gardencoop".
  for (std::size_t at = 0; at < listing["graphs"].size(); ++at) {
    EXPECT_EQ(person_stem(listing["names"][at].get<std::string>()), listing["graphs"][at]);
  }

  // A copy's marker names its source, so the copy is listed under its own file's name.
  ASSERT_EQ(service.post("/graph/duplicate", {{"source_name", "سارة"}, {"new_name", "copy"}}).status, 200);
  // The source is a name, as the page sends it: the file's stem is nobody's.
  EXPECT_EQ(
      service.post("/graph/duplicate", {{"source_name", paths::safe_name("سارة")}, {"new_name", "copy2"}}).detail(),
      "That name would reach the files that 'سارة' made before: give another name.");
  EXPECT_THAT(service.get("/personal-graphs").json()["names"], testing::Contains("copy"));

  // The path is the first Arabic name in percent-encoded UTF-8. The reply gives the stem of the
  // files removed, not the name as typed, and the other Arabic name's graph must stay.
  const test::WebReply removed = service.request("DELETE", "/identity/%D8%B3%D8%A7%D8%B1%D8%A9");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(removed.json()["deleted"], paths::safe_name("سارة"));
  EXPECT_TRUE(std::filesystem::exists(in_folder(paths::safe_name("محمد") + ".db")));
  EXPECT_FALSE(std::filesystem::exists(in_folder(paths::safe_name("سارة") + ".db")));
}

TEST_F(Identities, AGroupsGraphIsNoPersonalIdentityEvenOnceAMemberHasOpenedIt) {
  identity("ann");
  ASSERT_EQ(
      service.post("/org/group/create", {{"group_name", "crew"}, {"creator_tag", "bo"}, {"invite_code", "c"}}).status,
      200);
  service.open(
      {{"orrivane_mode", "organization"}, {"contributor_tag", "bo"}, {"active_db", "~/.qrv-kg/crew.group.db"}});
  service.open_as_member("bo");  // on the organisation's own graph, which has no admin record
  // Makes sure that both group graphs now have a marker. Without this the listing below could pass
  // merely because the markers were missing.
  ASSERT_TRUE(std::filesystem::exists(in_folder("crew.group_onboarded")));
  ASSERT_TRUE(std::filesystem::exists(in_folder("org_onboarded")));

  EXPECT_EQ(service.get("/personal-graphs").json()["graphs"], Json({"ann"}));
  // Only its admin deletes a group, with the key, and leaves the tombstone that tells its members.
  for (const char* graph : {"crew.group", "org"}) {
    const test::WebReply refused = service.request("DELETE", fmt::format("/identity/{}", graph));
    EXPECT_EQ(refused.status, 404) << graph;
    EXPECT_EQ(refused.detail(), "No such personal identity on this device");
    EXPECT_TRUE(std::filesystem::exists(in_folder(fmt::format("{}.db", graph)))) << graph;
  }
  EXPECT_TRUE(std::filesystem::exists(in_folder("crew.group_admin.json")));
}

TEST_F(Identities, DeletionRemovesExactlyTheIdentitysOwnEntries) {
  for (const char* name : {"ann", "anna", "ann_x"}) identity(name);
  // The graph stays open during the deletion, so its log may or may not be on disk at that moment.
  const test::Graph ann("ann");
  ann.leaf("l1", "Read", "BOUGH_MASTERY");
  // The prefix "ann_" alone does not decide ownership. ann_x_chat.json belongs to the identity
  // "ann_x", and ann_y_apikey.json stays because it reads as the key of "ann_y", even with no such
  // graph. ann_later_kind fits neither case and goes with "ann".
  for (const char* entry : {"ann_reflect.json", "ann_chat.json", "ann_decide_log.jsonl", "anna_chat.json",
                            "ann_x_chat.json", "ann_y_apikey.json", "ann_later_kind"}) {
    touch(entry);
  }
  touch("ann_chat_archive/one.json");
  // Has to be read just before the request, as the expected count depends on it: 8 entries with a
  // log, 7 without. The archive folder counts as one, whatever is in it.
  const bool had_log = std::filesystem::exists(in_folder("ann.db.wal"));

  const test::WebReply reply = service.request("DELETE", "/identity/%20ann%20");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["deleted"], "ann");
  // The graph, its log when there was one, the marker, three side files, one unknown kind and the folder.
  EXPECT_EQ(reply.json()["files_removed"], 7 + (had_log ? 1 : 0));
  std::vector<std::string> left = entries_of(paths::data_folder());
  // Logs, locks and page digests come and go with the state of a graph, so they are dropped before
  // the exact comparison.
  std::erase_if(left, [](const std::string& name) {
    return name.ends_with(".wal") || name.ends_with(".lock") || name.ends_with(".pages");
  });
  EXPECT_THAT(left, ElementsAre("ann_x.db", "ann_x_chat.json", "ann_x_onboarded", "ann_y_apikey.json", "anna.db",
                                "anna_chat.json", "anna_onboarded"));
  EXPECT_EQ(service.request("DELETE", "/identity/ann").status, 404);
}

TEST_F(Identities, DeletionEndsTheIdentitysSessionsSoThatNoneMakesItsGraphAgain) {
  identity("ann");
  identity("bo");
  const std::string ann = service.open({{"active_db", "~/.qrv-kg/ann.db"}});
  // The same graph by its absolute path. Ending sessions must go by the graph they are on, not by
  // the text of the path they were opened with.
  const std::string also_ann = service.open({{"active_db", in_folder("ann.db").native()}});
  const std::string bo = service.open({{"active_db", "~/.qrv-kg/bo.db"}});
  ASSERT_EQ(service.request("DELETE", "/identity/ann").status, 200);

  for (const std::string& id : {ann, also_ann}) {
    EXPECT_EQ(service.get("/graph/health?session_id=" + id).status, 404);
    EXPECT_EQ(service.post("/dialogue/turn", {{"session_id", id}, {"input", "hello"}}).status, 404);
  }
  // Checked after the requests above, since a request on a stale session is what could have made
  // the file again.
  EXPECT_FALSE(std::filesystem::exists(in_folder("ann.db")));
  EXPECT_EQ(service.get("/graph/health?session_id=" + bo).status, 200);
}

TEST_F(Identities, DeletionTakesItsSavedKeyFromTheMembersSessionsUnderItsName) {
  identity("ann");
  identity("annlee");
  ASSERT_EQ(
      service.post("/org/group/create", {{"group_name", "crew"}, {"creator_tag", "bo"}, {"invite_code", "c"}}).status,
      200);
  save_owner_key(PersonName::read("ann"), {.api_key = "sk-ann"});
  save_owner_key(PersonName::read("Ann Lee"), {.api_key = "sk-lee"});
  save_owner_key(PersonName::read("bo"), {.api_key = "sk-bo"});
  const auto member = [&](std::string_view tag) {
    return service.open(
        {{"orrivane_mode", "organization"}, {"contributor_tag", tag}, {"active_db", "~/.qrv-kg/crew.group.db"}});
  };
  const std::string ann = member("ann");
  const std::string lee = member("Ann Lee");
  const std::string bo = member("bo");
  // The health request comes first, so that the session has had a request in which to take up a
  // saved key or drop a deleted one. "unread" stands for a session with no key value set, which
  // keeps that case apart from the empty string expected after a deletion.
  const auto key_after_a_request = [&](const std::string& id) {
    EXPECT_EQ(service.get("/graph/health?session_id=" + id).status, 200);
    return session_manager.get(id).value()->api_key.value_or("unread");
  };
  // Both sessions must hold their key before the deletion, or an empty key afterwards would prove
  // nothing.
  ASSERT_EQ(key_after_a_request(ann), "sk-ann");
  ASSERT_EQ(key_after_a_request(lee), "sk-lee");

  // The second is deleted under its graph's name, which spells the member's name otherwise.
  ASSERT_EQ(service.request("DELETE", "/identity/ann").status, 200);
  ASSERT_EQ(service.request("DELETE", "/identity/annlee").status, 200);
  EXPECT_FALSE(std::filesystem::exists(in_folder("annlee_apikey.json")));
  EXPECT_EQ(key_after_a_request(ann), "");
  EXPECT_EQ(key_after_a_request(lee), "");
  EXPECT_EQ(key_after_a_request(bo), "sk-bo");
}

TEST_F(Identities, ATurnUnderWayWhenItsIdentityIsDeletedEndsBeforeAnythingIsRemoved) {
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  // A held reply does not arrive until release() is called, which keeps the turn open for as long
  // as the test needs.
  provider.otherwise(test::Reply("What matters most to you here?").held());
  identity("ann");
  const std::string ann = service.open({{"active_db", "~/.qrv-kg/ann.db"}});
  auto turn = std::async(std::launch::async, [&] {
    return service.post("/dialogue/turn", {{"session_id", ann}, {"input", "I keep my promises to my sister."}});
  });
  // The deletion may start only once the provider has been asked, or it could overtake the turn.
  // This is an EXPECT so that a failure still reaches release(): the destructor of a future from
  // std::async waits for its task, which could be stuck on the held reply.
  EXPECT_TRUE(provider.wait_for_requests(1));
  auto deletion = std::async(std::launch::async, [&] { return service.request("DELETE", "/identity/ann"); });
  // A deletion that finishes within 300 ms did not wait for the turn and fails the test. A passing
  // run spends the whole of that time here.
  EXPECT_EQ(deletion.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the deletion waits for the turn";
  // Has to come after the check above and before either get(), as both tasks depend on the held
  // reply.
  provider.release();

  EXPECT_EQ(turn.get().status, 200);
  EXPECT_EQ(deletion.get().status, 200);
  std::vector<std::string> left = entries_of(paths::data_folder());
  std::erase_if(left, [](const std::string& name) { return !name.starts_with("ann"); });
  EXPECT_THAT(left, IsEmpty());
}

TEST_F(Identities, ACalibrationUnderWayWhenItsIdentityIsDeletedFailsAndKeepsNoRecord) {
  test::sandbox().configure("OPERATOR_MODE", true);
  test::ScriptedProvider provider;
  provider.otherwise(test::Reply(Json{{"impacts", Json::array()}}).held());
  identity("ann");
  const std::string ann = service.open({{"active_db", "~/.qrv-kg/ann.db"}});
  auto run = std::async(std::launch::async, [&] {
    return service.post("/calibration/run", {{"session_id", ann}, {"cases", Json::array()}});
  });
  EXPECT_TRUE(provider.wait_for_requests(1));
  // Unlike with a turn, the deletion is called directly and must return while the calibration is
  // still held. If it waited, release() below would never be reached.
  EXPECT_EQ(service.request("DELETE", "/identity/ann").status, 200);
  provider.release();

  const test::WebReply ran = run.get();
  EXPECT_EQ(ran.status, 500);
  EXPECT_THAT(ran.detail(), HasSubstr("no longer exists"));
  // Looked at after run.get(), so a record written late by the calibration would show up here.
  std::vector<std::string> left = entries_of(paths::data_folder());
  std::erase_if(left, [](const std::string& name) { return !name.starts_with("ann"); });
  EXPECT_THAT(left, IsEmpty());
}

TEST_F(Identities, DeletionActsOnlyOnAPersonalIdentityUnderItsOwnName) {
  identity("a_b");
  identity("c_d");
  { const test::Graph graph("c.d"); }
  { const test::Graph graph("nomarker"); }
  touch("ghost_onboarded");
  // A name too long for any file is refused as on every road; one that names no identity is none.
  std::string accented;
  // Each "%C3%A9" is one letter of two bytes, so 100 of them make exactly 200 bytes once decoded,
  // though the encoded text has 600 characters. That length is allowed and gives 404; one letter
  // more makes 202 bytes and gives 400.
  for (int letter = 0; letter < 100; ++letter) accented += "%C3%A9";
  const std::vector<std::tuple<std::string, int, std::string>> cases{
      {"nomarker", 404, "No such personal identity on this device"},
      {"ghost", 404, "No such personal identity on this device"},
      {accented, 404, "No such personal identity on this device"},
      {accented + "%C3%A9", 400, too_long_message()},
      {std::string(300, 'x'), 400,
       "That name is too long to name a file: give one of at most 200 bytes (a letter beyond plain ASCII takes two to "
       "four)."},
      {"%20", 400, "Invalid name"},
  };
  for (const auto& [name, status, detail] : cases) {
    const test::WebReply reply = service.request("DELETE", fmt::format("/identity/{}", name));
    EXPECT_EQ(reply.status, status) << name;
    EXPECT_EQ(reply.detail(), detail) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(in_folder("c_d.db")));
  EXPECT_TRUE(std::filesystem::exists(in_folder("nomarker.db")));
  // "a.b" is cleaned to "a_b", and the reply names the identity removed rather than the spelling
  // asked for.
  const test::WebReply cleaned = service.request("DELETE", "/identity/a.b");
  EXPECT_EQ(cleaned.status, 200);
  EXPECT_EQ(cleaned.json()["deleted"], "a_b");
}

TEST_F(Identities, OnlyTheMachineItselfDeletesAnIdentity) {
  identity("ann");
  // Calls the handler directly, so that each request can state the client address it comes from.
  const http::Handler app = application();
  for (const char* host : {"10.0.0.7", "::ffff:10.0.0.1", "", "128.0.0.1"}) {
    const http::Response reply = app({.method = "DELETE", .target = "/identity/ann", .client_host = host});
    EXPECT_EQ(reply.status, 403) << host;
  }
  EXPECT_TRUE(std::filesystem::exists(in_folder("ann.db")));
  for (const char* host : {"::ffff:127.0.0.2", "::1"}) {
    // Made anew in each pass, because the deletion before it removed the identity and the next
    // host would get 404.
    identity("ann");
    EXPECT_EQ(app({.method = "DELETE", .target = "/identity/ann", .client_host = host}).status, 200) << host;
  }
}

}  // namespace
}  // namespace orrivane
