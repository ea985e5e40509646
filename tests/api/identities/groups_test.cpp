/*
 * Drives the group routes of a running service and then looks behind the replies, at the admin
 * record, the graph and the data folder. The Groups fixture wraps the requests that recur; a test
 * typically creates "team", keeps the admin key from that reply and passes it to the admin
 * actions. A name is shown and stored as it was given but matched by a folded key without case,
 * blanks or punctuation, and many tests turn on that difference. Others write records of an older
 * shape by hand, break a graph column, or run requests side by side.
 */
#include <thread>

#include <gmock/gmock.h>

#include "api/core/owner_keys.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/organisation/precedents.h"
#include "engine/organisation/rights_verdict.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/json_file.h"
#include "support/paths.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::UnorderedElementsAre;

Path in_folder(std::string_view entry) { return paths::data_folder() / entry; }

// Each test gets a fixture, and with it a WebService, of its own. as_admin() and join() are tied
// to the group "team", while create() and erase() take the name.
class Groups : public testing::Test {
 protected:
  /// Creates the group and returns its admin key.
  std::string create(std::string_view name, std::string_view code = "open sesame") const {
    // The blanks around " boss " are deliberate: every test that later reads "boss" also relies on
    // the tag being trimmed. The status is checked with EXPECT, as ASSERT can't be used in a
    // function that returns a value.
    const test::WebReply reply =
        service.post("/org/group/create", {{"group_name", name}, {"creator_tag", " boss "}, {"invite_code", code}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::text(reply.json(), "admin_key");
  }
  // The key is added to a copy of the body, so callers give only the action's own fields. The
  // action goes into the path as it is, which means that a tag inside it must already be
  // percent-encoded, as in members/%20zed%20/remove.
  test::WebReply as_admin(std::string_view action, std::string_view key, Json body = Json::object()) const {
    body["admin_key"] = key;
    return service.post(fmt::format("/org/group/team/{}", action), body);
  }
  // The default code equals that of create(), so a test names a code only when it wants another
  // one.
  test::WebReply join(std::string_view tag, std::string_view code = "open sesame") const {
    return service.post("/org/group/team/join", {{"contributor_tag", tag}, {"invite_code", code}});
  }
  test::WebReply erase(std::string_view group, std::string_view key) const {
    return service.request("DELETE", fmt::format("/org/group/{}", group), {{"admin_key", key}});
  }

  test::WebService service;
};

TEST_F(Groups, CreationKeepsOnlyHashesAndShowsTheKeyOnce) {
  // Name, tag and code all come with blanks. The stem keeps only the letters and digits of " Team
  // A! " in lower case, giving teama, to which .group is added; the display name loses just the
  // outer blanks.
  const test::WebReply reply = service.post(
      "/org/group/create", {{"group_name", " Team A! "}, {"creator_tag", " boss "}, {"invite_code", " x "}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.json()["group_name"], "teama.group");  // apart from every person's files
  EXPECT_EQ(reply.json()["display_name"], "Team A!");    // The pages show the name as it was typed.
  const std::string key = json::text(reply.json(), "admin_key");
  EXPECT_THAT(key, MatchesRegex("[0-9a-f]{32}"));
  const Json record = load_group_admin(GroupName::find("Team A!"));
  EXPECT_EQ(record["admin_tag"], "boss");
  EXPECT_THAT(json::text(record, "salt"), MatchesRegex("[0-9a-f]{16}"));
  EXPECT_EQ(record["removed_members"], Json::object());
  EXPECT_TRUE(record["created_at"].is_number_integer());
  // Searches the raw text rather than single fields, so that the key would be found wherever it
  // was written. The same search is made below in what the service printed.
  const std::string stored = files::read(in_folder("teama.group_admin.json")).value();
  EXPECT_THAT(stored, testing::Not(HasSubstr(key)));
  EXPECT_THAT(stored, HasSubstr("\n  \"admin_tag\""));
  // The pattern "()" counts nodes of every label: a new group's graph is not empty but starts with
  // at least 16 of them.
  EXPECT_GE(test::Graph("teama.group").count("()"), 16);
  EXPECT_THAT(test::printed(), testing::Not(HasSubstr(key)));

  // The trimmed code joins; the one with blanks that creation took away does not.
  EXPECT_EQ(service.post("/org/group/Team-A!/join", {{"contributor_tag", "amy"}, {"invite_code", "x"}}).status, 200);
  // Team-A! and Team_A_ both fold to teama and so reach the group typed as "Team A!". The answer
  // 403 instead of 404 shows that the group was found and that only the code was wrong: a code is
  // not trimmed on joining.
  EXPECT_EQ(service.post("/org/group/Team_A_/join", {{"contributor_tag", "amy"}, {"invite_code", " x "}}).status, 403);
  EXPECT_EQ(service.get("/org/group/Team_A_/roster").json()["display_name"], "Team A!");
}

TEST_F(Groups, CreationRefusals) {
  { const test::Graph personal("ann"); }
  create("gone");
  // Each row spoils one thing and keeps the rest valid, so the refusal can be tied to it. 201
  // bytes is one over the limit of 200. The last row asks for the name created just above and is
  // the only one to get 409.
  const std::vector<std::tuple<std::string, std::string, std::string, int, std::string>> cases{
      {"  ", "boss", "x", 400, "Invalid group name"},
      {std::string(201, 'x'), "boss", "x", 400,
       "That name is too long to name a file: give one of at most 200 bytes (a letter beyond plain ASCII takes two to "
       "four)."},
      {std::string(5'000, 'x'), "boss", "x", 400,
       "That name is too long to name a file: give one of at most 200 bytes (a letter beyond plain ASCII takes two to "
       "four)."},
      {"?!", "boss", "x", 400, "'?!' can't be a name: a name needs at least one letter or digit."},
      {"t", " ", "x", 400, "A creator tag is required"},
      {"t", "boss", " ", 400, "An invite code is required"},
      {"gone", "boss", "x", 409, "A group with this name already exists"},
  };
  for (const auto& [name, tag, code, status, detail] : cases) {
    const test::WebReply reply =
        service.post("/org/group/create", {{"group_name", name}, {"creator_tag", tag}, {"invite_code", code}});
    EXPECT_EQ(reply.status, status) << name;
    EXPECT_EQ(reply.detail(), detail) << name;
  }
  // A group named as a person is a group of its own: its files are named apart from every person's.
  const test::WebReply beside =
      service.post("/org/group/create", {{"group_name", "ann"}, {"creator_tag", "boss"}, {"invite_code", "x"}});
  ASSERT_EQ(beside.status, 200) << beside.body;
  EXPECT_EQ(beside.json()["group_name"], "ann.group");
  EXPECT_FALSE(std::filesystem::exists(in_folder("ann_admin.json")));
  // A name that no group can hold names none to join either, however its marks differ.
  for (const char* nameless : {"!!!", "???", "\u0301", "\u200b", "\U0001F600"}) {
    EXPECT_EQ(
        service.post(fmt::format("/org/group/{}/join", nameless), {{"contributor_tag", "amy"}, {"invite_code", "x"}})
            .status,
        404)
        << nameless;
  }
}

TEST_F(Groups, NamesThatFoldAlikeAreOneGroupAndAGroupOfAnEarlierBuildOpensByItsOwnName) {
  const auto make = [&](std::string_view name) {
    return service.post("/org/group/create", {{"group_name", name}, {"creator_tag", "boss"}, {"invite_code", "in"}});
  };
  // The first spelling of a row creates the group and the others must meet it. The rows cover
  // full-width letters, an accent written as one character or as two, a ligature, and punctuation.
  // The last two rows must also stay apart from each other: crewgroup is not crew.
  const std::vector<std::vector<std::string>> alike{
      {"Choir", "choir", "\uff23\uff48\uff4f\uff49\uff52", "CHOIR"},
      {"Caf\u00e9", "Cafe\u0301"},
      {"\ufb01sh", "fish"},
      {"Crew-Group", "crew_group"},
      {"Crew", "crew"},
  };
  for (const std::vector<std::string>& spellings : alike) {
    const test::WebReply first = make(spellings.front());
    ASSERT_EQ(first.status, 200) << spellings.front() << ": " << first.body;
    const std::string stem = json::text(first.json(), "group_name");
    // Starts again with the first spelling, so an exact repeat is refused as well. Amy joins the
    // same group once per spelling, which works because her own tag is the same each time.
    for (const std::string& other : spellings) {
      const test::WebReply again = make(other);
      EXPECT_EQ(again.status, 409) << other;
      EXPECT_EQ(again.detail(), "A group with this name already exists") << other;
      const test::WebReply joined =
          service.post("/org/group/" + other + "/join", {{"contributor_tag", "amy"}, {"invite_code", "in"}});
      EXPECT_EQ(joined.json()["group_name"], stem) << other;
      EXPECT_EQ(service.get("/org/group/" + other + "/roster").json()["display_name"], text::strip(spellings.front()))
          << other;
    }
  }
  // A dot before "group" is read as the end that file names carry, so CREW.GROUP is the group
  // Crew. With a hyphen the word belongs to the name, and Crew-Group is another group.
  EXPECT_NE(GroupName::find("Crew").stem(), GroupName::find("Crew-Group").stem());
  EXPECT_EQ(GroupName::find("Crew").stem(), GroupName::find("CREW.GROUP").stem()) << "the address of Crew's files";

  // A group as the build before kept it: its record and graph under the name made safe, with the group's end.
  const std::string salt = "0123456789abcdef";
  // The salt is fixed and the hashes are made here from known secrets, which lets the test present
  // "old key" and "in" later as a real admin and member would.
  test::keep_group_record("Club_.group", {{"group_name", "Club_.group"},
                                          {"display_name", "Club!"},
                                          {"admin_tag", "boss"},
                                          {"salt", salt},
                                          {"admin_key_hash", hash_group_secret("old key", salt)},
                                          {"invite_code_hash", hash_group_secret("in", salt)},
                                          {"created_at", 1},
                                          {"removed_members", Json::object()}});
  { const test::Graph old("Club_.group"); }
  // Both the display name and the stem of the old files must find the record, and both must lead
  // to the old stem and not to club.group.
  for (const char* named : {"Club!", "Club_.group"}) {
    const test::WebReply joined =
        service.post(fmt::format("/org/group/{}/join", named), {{"contributor_tag", "amy"}, {"invite_code", "in"}});
    EXPECT_EQ(joined.json()["group_name"], "Club_.group") << named;
    EXPECT_EQ(service.post(fmt::format("/org/group/{}/verify-admin", named), {{"admin_key", "old key"}}).status, 200);
  }
  // A name that only folds onto it reaches it nowhere, and makes no second group of its key beside it.
  EXPECT_EQ(service.post("/org/group/Club%3F/join", {{"contributor_tag", "amy"}, {"invite_code", "in"}}).status, 404);
  EXPECT_EQ(service.get("/org/group/Club%3F/roster").status, 404);
  // "Club?" and "Club!" share the key club, and that alone makes creation answer 409. The next two
  // checks look for files under club.group, the stem a new group would have had.
  EXPECT_EQ(make("Club?").status, 409);
  EXPECT_FALSE(std::filesystem::exists(in_folder("club.group_admin.json")));
  EXPECT_FALSE(std::filesystem::exists(in_folder("club.group.db")));
  // Deleted, it is still found by its name, as deleted, and its name is not taken again.
  ASSERT_EQ(erase("Club!", "old key").status, 200);
  EXPECT_EQ(service.post("/org/group/Club!/join", {{"contributor_tag", "amy"}, {"invite_code", "in"}}).status, 410);
  EXPECT_EQ(make("Club!").status, 409);
}

TEST_F(Groups, JoiningLeavingAndTheRoster) {
  const std::string key = create("team");
  // The code is checked before the tag: with a wrong code a blank tag gets 403, and only the right
  // code brings the complaint about the tag.
  EXPECT_EQ(join(" ", "wrong").status, 403);
  EXPECT_EQ(join(" ").detail(), "contributor_tag is required");
  EXPECT_EQ(service.post("/org/group/nope/join", {{"contributor_tag", "a"}, {"invite_code", "c"}}).status, 404);
  EXPECT_EQ(service.post("/org/group/nope/leave", {{"contributor_tag", "a"}}).detail(), "No such group");

  const test::Graph graph("team.group");
  // The running count in the id keeps the two projects of zed apart. The roster must still list
  // zed once, while Amy and amy, put straight into the graph, stay two contributors, capitals
  // first.
  for (const char* tag : {"zed", "Amy", "zed", "amy"}) {
    graph.leaf(fmt::format("p_{}_{}", tag, graph.count("(:Project)")), "p", "BOUGH_CARE", 0.8, {{"contributor", tag}});
  }
  // Leaving asks for no key, and the entry names zed as the remover. The roster still lists zed
  // among the contributors, because that list comes from the projects in the graph.
  ASSERT_EQ(service.post("/org/group/team/leave", {{"contributor_tag", " zed "}}).json(), Json({{"ok", true}}));
  Json roster = service.get("/org/group/team/roster").json();
  EXPECT_EQ(roster["admin_tag"], "boss");
  EXPECT_THAT(roster["contributors"], ElementsAre("Amy", "amy", "zed"));
  EXPECT_EQ(roster["removed_members"]["zed"]["removed_by"], "zed");
  EXPECT_EQ(roster["removed_members"]["zed"]["self_removed"], true);

  // A join of a name that the record holds writes nothing; the return of a removed one takes its entry out.
  const auto written = std::filesystem::last_write_time(in_folder("team.group_admin.json"));
  // The time of the last write is compared, as a rewrite with equal content would leave no other
  // trace.
  EXPECT_EQ(join("boss").status, 200);
  EXPECT_EQ(std::filesystem::last_write_time(in_folder("team.group_admin.json")), written);
  EXPECT_EQ(join("zed").json(), Json({{"ok", true}, {"group_name", "team.group"}}));
  EXPECT_EQ(service.get("/org/group/team/roster").json()["removed_members"], Json::object());

  // The roster survives an unreadable column with an empty list. Joining must not do the same, as
  // it would then miss the names that are taken; a later test holds it to a 500 for the same
  // break.
  graph.break_column("Project", "contributor");
  EXPECT_EQ(service.get("/org/group/team/roster").json()["contributors"], Json::array());
  EXPECT_EQ(service.get("/org/group/other/roster").status, 404);
}

TEST_F(Groups, AGroupsGraphOpensOnlyForItsMembers) {
  create("team");
  // The tag is sent only in the organization mode; the other two modes open the group's file with
  // none and must be turned away.
  const auto open = [&](std::string_view mode) {
    return service.post("/session/create", {{"orrivane_mode", mode},
                                            {"active_db", "~/.qrv-kg/team.group.db"},
                                            {"contributor_tag", mode == "organization" ? "boss" : ""}});
  };
  for (const char* mode : {"individual", "test"}) {
    EXPECT_EQ(open(mode).status, 409) << mode;
    EXPECT_EQ(open(mode).detail(),
              "That graph is a group's: take part in it as a member, under your tag, or give another name.");
  }
  EXPECT_EQ(open("organization").status, 200);
}

TEST_F(Groups, TheAdminKeyGuardsEveryAdminAction) {
  const std::string key = create("team");
  EXPECT_EQ(as_admin("verify-admin", key).json(), Json({{"ok", true}}));
  for (const char* action : {"verify-admin", "members/amy/remove", "reassign-tag", "rotate-invite"}) {
    // Every action gets both tags, so that reassign-tag can't be refused for a missing field and
    // each 403 is due to the key.
    const Json body = {{"old_tag", "a"}, {"new_tag", "b"}};
    // The second key is the right one with a blank before it: unlike tags and names, a key is
    // compared without trimming.
    for (const std::string& wrong : {std::string(), " " + key, std::string("0123")}) {
      const test::WebReply reply = as_admin(action, wrong, body);
      EXPECT_EQ(reply.status, 403) << action;
      EXPECT_EQ(reply.detail(), "Incorrect admin key");
    }
    EXPECT_EQ(
        service
            .post(fmt::format("/org/group/none/{}", action), {{"admin_key", key}, {"old_tag", "a"}, {"new_tag", "b"}})
            .detail(),
        "No admin record for this group")
        << action;
  }
  EXPECT_EQ(erase("team", "bad").status, 403);
  // Without this folder no file can have been archived, so the refused deletion stopped before it
  // moved anything.
  EXPECT_FALSE(std::filesystem::exists(in_folder("_deleted_groups")));
}

TEST_F(Groups, ANameTooLongForAnyGroupIsAnUnknownOne) {
  create("team");  // The data folder is there, as it is on any machine in use.
  // At 300 bytes the name is over the limit of 200 and creation would answer 400. On the other
  // routes it must look like any group that doesn't exist, with each route's usual words.
  const std::string group = "/org/group/" + std::string(300, 'x');
  // One body serves every row, since it holds all the fields that these routes ask for; a 404
  // can't be mistaken for a missing field.
  const Json body = {
      {"admin_key", "k"}, {"contributor_tag", "a"}, {"invite_code", "c"}, {"old_tag", "a"}, {"new_tag", "b"}};
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"GET", "/roster", "No admin record for this group"},
      {"POST", "/verify-admin", "No admin record for this group"},
      {"POST", "/join", "No such group, or it predates the invite-code system"},
      {"POST", "/leave", "No such group"},
      {"POST", "/members/amy/remove", "No admin record for this group"},
      {"POST", "/reassign-tag", "No admin record for this group"},
      {"POST", "/rotate-invite", "No admin record for this group"},
      {"DELETE", "", "No admin record for this group"},
  };
  for (const auto& [method, action, detail] : cases) {
    const test::WebReply reply = service.request(method, group + action, method == "GET" ? Json() : body);
    EXPECT_EQ(reply.status, 404) << action;
    EXPECT_EQ(reply.detail(), detail) << action;
  }
}

TEST_F(Groups, RemovalRotationAndReassignment) {
  const std::string key = create("team");
  const test::Graph graph("team.group");
  // Amy stands in three places: as contributor and attributed_by of a project, and as
  // attributed_by of a PersonalEnd. A reassignment has to change all three and leave p2, which is
  // zed's, alone.
  graph.leaf("p1", "p", "BOUGH_CARE", 0.8, {{"contributor", "amy"}, {"attributed_by", "amy"}});
  graph.node("PersonalEnd", "e1", {{"attributed_by", "amy"}});
  graph.leaf("p2", "p", "BOUGH_CARE", 0.8, {{"contributor", "zed"}});

  EXPECT_THAT(as_admin("members/%20boss%20/remove", key).detail(), HasSubstr("The admin cannot remove themselves"));
  EXPECT_EQ(as_admin("members/%20/remove", key).status, 400);
  const test::WebReply removed = as_admin("members/%20zed%20/remove", key, {{"reason", "  moved on  "}});
  ASSERT_EQ(removed.json(), Json({{"ok", true}, {"removed", "zed"}}));
  // The entry is compared as a whole with its own removed_at put in. The time may be anything, but
  // a field too many or too few fails the test. The reason is expected without its outer blanks.
  const Json entry = load_group_admin(GroupName::find("team"))["removed_members"]["zed"];
  EXPECT_EQ(entry, Json({{"removed_at", entry["removed_at"]},
                         {"removed_by", "boss"},
                         {"self_removed", false},
                         {"reason", "moved on"}}));
  // Besides the record, a removal leaves a notice for the member in the group's graph.
  EXPECT_EQ(graph.count("(:Notification {recipient: 'zed'})"), 1);

  // The two tags share a folded key, so this is a change of letters and not a clash with another
  // member.
  const test::WebReply reassigned = as_admin("reassign-tag", key, {{"old_tag", " amy "}, {"new_tag", " Amy "}});
  EXPECT_EQ(reassigned.json(), Json({{"ok", true}, {"old_tag", "amy"}, {"new_tag", "Amy"}}));
  EXPECT_EQ(graph.property("Project", "p1", "contributor"), "Amy");
  EXPECT_EQ(graph.property("Project", "p1", "attributed_by"), "Amy");
  EXPECT_EQ(graph.property("PersonalEnd", "e1", "attributed_by"), "Amy");
  EXPECT_EQ(graph.property("Project", "p2", "contributor"), "zed");
  EXPECT_EQ(as_admin("reassign-tag", key, {{"old_tag", " "}, {"new_tag", "b"}}).status, 400);
  // A new tag too long to name the member's files is refused before the graph is touched.
  for (const auto& [from, to] :
       {std::pair{std::string("Amy"), std::string(300, 'x')}, std::pair{std::string("Amy"), std::string("a\0b", 3)}}) {
    // The second bad tag is built with a length of 3, since a string made from the literal alone
    // would end at the NUL. Reading the graph after each refusal shows that no part of the change
    // was made first.
    const test::WebReply refused = as_admin("reassign-tag", key, {{"old_tag", from}, {"new_tag", to}});
    EXPECT_EQ(refused.status, 400) << to.size();
    EXPECT_EQ(refused.detail(), to.find('\0') != std::string::npos
                                    ? "A name can't hold a control character: give it without."
                                    : "That name is too long to name a file: give one of at most 200 bytes (a letter "
                                      "beyond plain ASCII takes two to four).");
    EXPECT_EQ(graph.property("Project", "p1", "contributor"), "Amy");
  }
  // 150 bytes is within the limit. The tag is then given back, so the graph stands as before and a
  // long tag is seen to work as the old one too.
  EXPECT_EQ(as_admin("reassign-tag", key, {{"old_tag", "Amy"}, {"new_tag", std::string(150, 'x')}}).status, 200);
  EXPECT_EQ(as_admin("reassign-tag", key, {{"old_tag", std::string(150, 'x')}, {"new_tag", "Amy"}}).status, 200);
  // An old tag is the graph's as it stands, though no name is that long now: a member of a build that counted
  // characters is given a tag of today.
  const std::string earlier = text::repeat("\u00e9", 110);
  // 110 letters of two bytes each make 220 bytes: over today's limit, though fewer than 200
  // characters. The limit must bind the new tag and not the old one, or such a member could never
  // be renamed.
  graph.leaf("p3", "p", "BOUGH_CARE", 0.8, {{"contributor", earlier}});
  const test::WebReply renamed = as_admin("reassign-tag", key, {{"old_tag", earlier}, {"new_tag", "Bea"}});
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(graph.property("Project", "p3", "contributor"), "Bea");

  const Json before = load_group_admin(GroupName::find("team"));
  // Two rotations are needed to show that each new code ends the one before: the code from
  // creation and the first new one fail, and only the second opens the group.
  const std::string first = json::text(as_admin("rotate-invite", key).json(), "invite_code");
  const std::string second = json::text(as_admin("rotate-invite", key).json(), "invite_code");
  EXPECT_THAT(first, MatchesRegex("[0-9a-f]{8}"));
  EXPECT_NE(first, second);
  EXPECT_EQ(join("cy").status, 403);
  EXPECT_EQ(join("cy", first).status, 403);
  EXPECT_EQ(join("cy", second).status, 200);
  const Json after = load_group_admin(GroupName::find("team"));
  // The salt must outlast a rotation, because the hash of the admin key was made with it. The
  // members are not compared, as the join of cy has changed them.
  for (const char* field : {"salt", "admin_key_hash", "admin_tag", "created_at", "removed_members"}) {
    EXPECT_EQ(after[field], before[field]) << field;
  }
  EXPECT_THAT(test::printed(), testing::Not(HasSubstr(second)));
}

TEST_F(Groups, AReassignedTagTakesItsSavedKeyAndPrecedentsAlong) {
  const std::string key = create("team");
  // Each key and each precedent carries the tag it was saved for, so after a move the text still
  // tells whose it was.
  for (const char* tag : {"amy", "bo", "ann"}) {
    save_owner_key(PersonName::read(tag), {.api_key = fmt::format("sk-{}", tag)});
    append_org_precedent(PersonName::read(tag), fmt::format("I will help as {}", tag), tag, "PERMISSIBLE", "none");
  }
  // No project in the graph bears these tags; a reassignment must move a person's files all the
  // same.
  const auto reassign = [&](std::string_view from, std::string_view to) {
    ASSERT_EQ(as_admin("reassign-tag", key, {{"old_tag", from}, {"new_tag", to}}).status, 200);
  };
  reassign("amy", "Amy");
  // One person under either spelling: one key and one log.
  EXPECT_EQ(load_owner_key(PersonName::read("amy")).api_key, "sk-amy");
  EXPECT_EQ(load_owner_key(PersonName::read("Amy")).api_key, "sk-amy");
  EXPECT_EQ(load_org_precedents(PersonName::read("amy")), load_org_precedents(PersonName::read("Amy")));
  EXPECT_THAT(load_org_precedents(PersonName::read("Amy")), HasSubstr("I will help as amy"));

  // Onto a tag with a key of its own, that key stays and the logs join.
  reassign("Amy", "bo");
  // Bo's own key wins over the one that arrives, and nothing of Amy may stay behind under her old
  // tag: her key reads as empty and so does her log.
  EXPECT_EQ(load_owner_key(PersonName::read("Amy")).api_key, "");
  EXPECT_EQ(load_owner_key(PersonName::read("bo")).api_key, "sk-bo");
  EXPECT_THAT(load_org_precedents(PersonName::read("bo")),
              AllOf(HasSubstr("I will help as bo"), HasSubstr("I will help as amy")));
  EXPECT_EQ(load_org_precedents(PersonName::read("Amy")), "");

  // A log under a name with punctuation goes along too.
  files::replace(in_folder("st.ann_precedents.md"), "\n## 2024-01-01 00:00\n**Rule tested:** Kept before\n");
  // The file was laid down with the dot in its name, although the dot drops out when a tag is
  // folded. The move has to find it under that name, carry its text over and remove it.
  reassign("st.ann", "stan");
  EXPECT_THAT(load_org_precedents(PersonName::read("stan")), HasSubstr("Kept before"));
  EXPECT_EQ(load_org_precedents(PersonName::read("st.ann")), "");
  EXPECT_FALSE(std::filesystem::exists(in_folder("st.ann_precedents.md")));

  // A tag that is also the name of a graph here shares its files with that graph, which keeps them.
  { const test::Graph personal("ann"); }
  // Moving the files here would take the key and the log from the personal graph ann. For this one
  // tag, then, the old name still finds both after the reassignment.
  reassign("ann", "anne");
  EXPECT_EQ(load_owner_key(PersonName::read("ann")).api_key, "sk-ann");
  EXPECT_THAT(load_org_precedents(PersonName::read("ann")), HasSubstr("I will help as ann"));
}

TEST_F(Groups, ANameThatFoldsOntoAnotherMembersIsRefusedAtTheDoor) {
  const std::string key = create("team");
  const test::Graph graph("team.group");
  graph.leaf("p1", "p", "BOUGH_CARE", 0.8, {{"contributor", "ann-lee"}});
  graph.leaf("p2", "p", "BOUGH_CARE", 0.8, {{"contributor", "ana"}});
  // Zed was never a member. The removal alone puts the name in the record, so that below a removed
  // name is seen to hold its key as well.
  as_admin("members/zed/remove", key);

  // The taken names come from three places: ana and ann-lee from the graph, boss from the admin's
  // tag and zed from the removals. " Ann Lee " and ann_lee both fold to annlee, as ann-lee does.
  for (const auto& [tag, member] : std::vector<std::pair<std::string, std::string>>{
           {"ANA", "ana"}, {" Ann Lee ", "ann-lee"}, {"ann_lee", "ann-lee"}, {"Boss", "boss"}, {"ZED", "zed"}}) {
    const test::WebReply refused = join(tag);
    EXPECT_EQ(refused.status, 409) << tag;
    EXPECT_EQ(refused.detail(), fmt::format("That name is too close to the member name '{}': give another, or use "
                                            "'{}' itself if it is yours.",
                                            member, member));
  }
  // In its own spelling a taken name is let in, even the removed zed's; bea clashes with nobody.
  for (const char* tag : {"ana", "ann-lee", "zed", "bea"}) EXPECT_EQ(join(tag).status, 200) << tag;

  // Ann.Lee folds to the key of ann-lee, who is someone else, so the change is refused. From ana
  // to Ana the only name it meets is the one being replaced.
  const test::WebReply onto = as_admin("reassign-tag", key, {{"old_tag", "ana"}, {"new_tag", "Ann.Lee"}});
  EXPECT_EQ(onto.status, 409);
  EXPECT_THAT(onto.detail(), HasSubstr("'ann-lee'"));
  EXPECT_EQ(graph.property("Project", "p2", "contributor"), "ana") << "nothing was written";
  EXPECT_EQ(as_admin("reassign-tag", key, {{"old_tag", "ana"}, {"new_tag", "Ana"}}).status, 200)
      << "a member may change the letters of their own name";
  EXPECT_EQ(graph.property("Project", "p2", "contributor"), "Ana");
}

TEST_F(Groups, ANameIsNotLetPastMembersWhoseNamesCouldNotBeRead) {
  const std::string key = create("team");
  const test::Graph graph("team.group");
  graph.leaf("p1", "p", "BOUGH_CARE", 0.8, {{"contributor", "ann-lee"}});
  graph.break_column("Project", "contributor");
  // With the column broken nobody can tell that ann-lee is a member. Letting "Ann Lee" in would
  // give two people one key, so the join and the session must both fail.
  for (const test::WebReply& reply :
       {join("Ann Lee"), service.post("/session/create", {{"orrivane_mode", "organization"},
                                                          {"contributor_tag", "Ann Lee"},
                                                          {"active_db", "~/.qrv-kg/team.group.db"}})}) {
    EXPECT_EQ(reply.status, 500) << reply.body;
    EXPECT_THAT(reply.detail(), HasSubstr("contributor")) << "in the store's words";
  }
  // Nobody is kept from leaving, nor from being removed, by a graph that can't be read.
  EXPECT_EQ(service.post("/org/group/team/leave", {{"contributor_tag", "Boss"}}).status, 200);
  EXPECT_EQ(as_admin("members/Zed/remove", key).json(), Json({{"ok", true}, {"removed", "Zed"}}));
  // Undoes the break by giving the column its name back. Once ann-lee can be read again, the join
  // gets its proper refusal, 409.
  graph.conn().execute("ALTER TABLE Project RENAME broken_contributor TO contributor");
  EXPECT_EQ(join("Ann Lee").status, 409) << "nobody was let in meanwhile";
  // The request said "Boss", but the admin's tag is in the record itself, so even without the
  // graph the departure was kept under "boss". Zed, known nowhere, was kept as typed.
  EXPECT_TRUE(load_group_admin(GroupName::find("team"))["removed_members"].contains("boss"));
}

TEST_F(Groups, ANameIsTakenOnceWhereverItIsFirstTaken) {
  ASSERT_EQ(service
                .post("/org/group/create",
                      {{"group_name", "team"}, {"creator_tag", "Ann Lee"}, {"invite_code", "open sesame"}})
                .status,
            200);
  const auto open = [&](std::string_view tag) {
    return service.post(
        "/session/create",
        {{"orrivane_mode", "organization"}, {"active_db", "~/.qrv-kg/team.group.db"}, {"contributor_tag", tag}});
  };
  const auto too_close = [](std::string_view member) {
    return fmt::format(
        "That name is too close to the member name '{}': give another, or use '{}' itself if it is "
        "yours.",
        member, member);
  };
  // The admin's name is hers before she opens a session, at the door and at the session alike.
  EXPECT_EQ(join("ann-lee").detail(), too_close("Ann Lee"));
  EXPECT_EQ(open("ann-lee").detail(), too_close("Ann Lee"));
  EXPECT_EQ(open("Ann Lee").status, 200) << open("Ann Lee").body;

  // A join is kept, so the first to join holds the key before their first session.
  EXPECT_EQ(join("bo").status, 200);
  EXPECT_EQ(join("ann").status, 200);
  EXPECT_EQ(join("Jos\u00e9").status, 200);
  // None of these is the member's own spelling: they differ by case, dots, full-width letters, or
  // an accent written as a separate character. The door and the session must refuse each one in
  // the same words, naming the spelling that was taken first.
  for (const auto& [tag, member] : std::vector<std::pair<std::string, std::string>>{{"Bo", "bo"},
                                                                                    {"B.O", "bo"},
                                                                                    {"A.N.N", "ann"},
                                                                                    {"\uff41\uff4e\uff4e", "ann"},
                                                                                    {"Jose\u0301", "Jos\u00e9"},
                                                                                    {"JOSÉ", "Jos\u00e9"}}) {
    const test::WebReply refused = join(tag);
    EXPECT_EQ(refused.status, 409) << tag;
    EXPECT_EQ(refused.detail(), too_close(member)) << tag;
    EXPECT_EQ(open(tag).detail(), too_close(member)) << tag;
  }
  // Holds the three who joined, in the order they came. The admin is not among them although her
  // session has been opened, and no refused spelling has slipped in.
  EXPECT_EQ(load_group_admin(GroupName::find("team"))["members"], Json({"bo", "ann", "Jos\u00e9"}));
  for (const char* tag : {"bo", "ann", "Jos\u00e9"}) EXPECT_EQ(open(tag).status, 200) << tag;
  EXPECT_EQ(join("bo").status, 200) << "a member may join again";
  EXPECT_EQ(load_group_admin(GroupName::find("team"))["members"].size(), 3);

  // The refused session for "Bo" must not have left a contributor in the graph, where it would
  // count as a member later.
  EXPECT_EQ(test::Graph("team.group").count("(:Contributor {id: 'Bo'})"), 0);

  // A record made before joins were kept still knows its members by the graph.
  update_group_admin(GroupName::find("team"), [](GroupAdminRecord& record) { record.erase("members"); });
  // With the list of members gone, bo can be recognised only by what the session opened above left
  // in the graph.
  EXPECT_EQ(join("BO").detail(), too_close("bo"));
}

TEST_F(Groups, AMembersTagIsOneMemberInEverySpellingOnEveryRoad) {
  const std::string key = create("team");
  const test::Graph graph("team.group");
  graph.leaf("p_boss", "Run it", "BOUGH_MASTERY", 0.8, {{"contributor", "boss"}});
  graph.leaf("p_bob", "Bake", "BOUGH_CARE", 0.8, {{"contributor", "bob"}});
  ASSERT_EQ(join("Jos\u00e9").status, 200);
  // Both lambdas read afresh at each call, so every check sees the state after the request just
  // made. counted() gives the tags whose projects the group's query takes in, which should leave
  // out removed members.
  const auto removed = [&] { return load_group_admin(GroupName::find("team"))["removed_members"]; };
  const auto counted = [&] { return _query_org_furthers(graph.driver(), "", "team.group").keys(); };
  const auto too_close = [](std::string_view member) {
    return fmt::format(
        "That name is too close to the member name '{}': give another, or use '{}' itself if it is "
        "yours.",
        member, member);
  };

  // Each pass begins and ends with nobody removed, so the passes don't lean on one another. José
  // joined but has no project, and that is why counted() gives just bob and boss in his passes
  // too.
  for (const auto& [member, spelling] : std::vector<std::pair<std::string, std::string>>{
           {"bob", "Bob"},
           {"bob", "BOB"},
           {"bob", "\uff42\uff4f\uff42"},
           {"bob", "\u3000bob\u00a0"},
           {"Jos\u00e9", "Jose\u0301"},
           {"Jos\u00e9", "JOS\u00c9"},
       }) {
    // Removed in any spelling, the member is removed once, under the name the group knows them by.
    const test::WebReply out = as_admin(fmt::format("members/{}/remove", http_client::percent_encode(spelling)), key);
    EXPECT_EQ(out.json(), Json({{"ok", true}, {"removed", member}})) << spelling;
    EXPECT_EQ(removed().size(), 1) << spelling;
    EXPECT_TRUE(removed().contains(member)) << spelling;
    if (member == "bob") {
      EXPECT_THAT(counted(), UnorderedElementsAre("boss")) << spelling;
    }
    // Nobody takes the removed member's key under another spelling; the member comes back with the code.
    const bool as_kept = person_name(spelling) == member;
    // as_kept is true when only blanks differ: the bob between an ideographic and a no-break space
    // is bob again once trimmed, and joins with no detail. BOB merely folds to the same key, so it
    // is refused as too close to bob.
    EXPECT_EQ(join(spelling).detail(), as_kept ? "" : too_close(member)) << spelling;
    EXPECT_EQ(join(member).status, 200) << spelling;
    EXPECT_EQ(removed(), Json::object()) << spelling;
    EXPECT_THAT(counted(), UnorderedElementsAre("bob", "boss")) << spelling;

    // So with a departure, which asks no key.
    ASSERT_EQ(service.post("/org/group/team/leave", {{"contributor_tag", spelling}}).status, 200) << spelling;
    EXPECT_EQ(removed().size(), 1) << spelling;
    // A departure names the member as their own remover, in the spelling the group keeps and not
    // in the one that was sent.
    EXPECT_EQ(json::text(removed()[member], "removed_by"), member) << spelling;
    EXPECT_EQ(join(spelling).status, as_kept ? 200 : 409) << spelling;
    EXPECT_EQ(join(member).status, 200) << spelling;
    EXPECT_EQ(removed(), Json::object()) << spelling;
  }

  // The admin is the admin in every spelling, and stays counted.
  for (const char* spelling : {"BOSS", "Boss", "\uff42\uff4f\uff53\uff53", "%C2%A0boss%E3%80%80"}) {
    // The spelling goes into the path as it stands. The last one is therefore already encoded: it
    // is boss between a no-break and an ideographic space.
    const test::WebReply refused = as_admin(fmt::format("members/{}/remove", spelling), key);
    EXPECT_EQ(refused.status, 400) << spelling;
    EXPECT_EQ(refused.detail(),
              "The admin cannot remove themselves this way — delete the group, or hand the admin key to someone else "
              "first")
        << spelling;
  }
  EXPECT_EQ(removed(), Json::object());
  EXPECT_THAT(counted(), UnorderedElementsAre("bob", "boss"));
  // Nor does a removal of the admin that an earlier build kept under another spelling leave the admin out.
  update_group_admin(GroupName::find("team"), [](GroupAdminRecord& record) {
    // The route refuses to make this entry, so it is written straight into the record. BOSS folds
    // to the admin's key, and the count must pass over it.
    record["removed_members"] = {{"BOSS", {{"removed_by", "boss"}, {"self_removed", false}}}};
  });
  EXPECT_THAT(counted(), UnorderedElementsAre("bob", "boss"));

  // A record of an earlier build that kept a member's removal under two spellings is cleared of both by the return.
  update_group_admin(GroupName::find("team"), [](GroupAdminRecord& record) {
    record["removed_members"] = {{"bob", {{"removed_at", 1}}}, {"BOB", {{"removed_at", 2}}}};
  });
  EXPECT_THAT(counted(), UnorderedElementsAre("boss"));
  EXPECT_EQ(join("bob").status, 200);
  EXPECT_EQ(removed(), Json::object());

  // The roster and a reassignment name the member as the group knows them.
  EXPECT_THAT(service.get("/org/group/team/roster").json()["contributors"], ElementsAre("bob", "boss"));
  // BOB as such stands on no project. The old tag has to be turned into the kept bob first, or the
  // rename would find nothing to change.
  const test::WebReply renamed = as_admin("reassign-tag", key, {{"old_tag", "BOB"}, {"new_tag", "Robert"}});
  EXPECT_EQ(renamed.json(), Json({{"ok", true}, {"old_tag", "bob"}, {"new_tag", "Robert"}})) << renamed.body;
  EXPECT_EQ(graph.property("Project", "p_bob", "contributor"), "Robert");
}

TEST_F(Groups, RemovalStandsWhenTheNoticeFails) {
  const std::string key = create("team");
  // Breaks the column that the notice is written to, so the record can be changed but the notice
  // can't. The removal must still answer 200, and the failure shows in a printed line alone.
  test::Graph("team.group").break_column("Notification", "recipient");
  EXPECT_EQ(as_admin("members/zed/remove", key).status, 200);
  EXPECT_TRUE(load_group_admin(GroupName::find("team"))["removed_members"].contains("zed"));
  EXPECT_THAT(test::printed(), HasSubstr("[GROUP ADMIN]: removal notification failed for zed"));
}

TEST_F(Groups, DeletionArchivesTheGroupsOwnEntriesBehindATombstone) {
  const std::string key = create("team");
  test::Graph("team.group").leaf("p1", "p", "BOUGH_CARE", 0.8, {{"contributor", "amy"}});
  files::replace(in_folder("team.group_precedents.md"), "x");
  files::replace(in_folder("team.group_chat_archive/1.json"), "x");
  { const test::Graph neighbour("team_b"); }
  // These three files and the graph above belong to others although their names start with "team".
  // The group's own files go by the stem team.group.
  files::replace(in_folder("team_b_chat.json"), "x");
  files::replace(in_folder("teams_chat.json"), "x");
  files::replace(in_folder("team_amy_apikey.json"), "x");
  const std::string old_code_key = key;

  const test::WebReply reply = erase("%20team%20", key);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::int64_t archived = reply.json()["files_archived"];
  const Json tombstone = load_group_admin(GroupName::find("team"));
  // The tombstone takes the place of the whole record: the salt, the hashes and the members are
  // gone, and the display name stays so that the group can still be found.
  EXPECT_EQ(tombstone, Json({{"group_name", "team.group"},
                             {"status", "deleted"},
                             {"deleted_at", tombstone["deleted_at"]},
                             {"deleted_by", "boss"},
                             {"display_name", "team"}}));
  // Archived entries are named by the time of deletion and then their old name, so files of
  // team.group appear as that number, an underscore and the name.
  const std::string prefix = fmt::format("{}_", tombstone["deleted_at"].get<std::int64_t>());
  std::vector<std::string> in_archive;
  for (const auto& entry : std::filesystem::directory_iterator(in_folder("_deleted_groups"))) {
    in_archive.push_back(entry.path().filename());
  }
  std::ranges::sort(in_archive);
  // The reply's count must equal what lies in the archive, where the chat folder is one entry,
  // whatever it holds.
  EXPECT_EQ(static_cast<std::int64_t>(in_archive.size()), archived);
  EXPECT_THAT(in_archive, testing::Contains(prefix + "team.group.db"));
  EXPECT_THAT(in_archive, testing::Contains(prefix + "team.group_chat_archive"));
  EXPECT_THAT(in_archive, testing::Contains(prefix + "team.group_precedents.md"));
  for (const char* stays : {"team_b.db", "team_b_chat.json", "teams_chat.json", "team_amy_apikey.json"}) {
    EXPECT_TRUE(std::filesystem::exists(in_folder(stays))) << stays;
  }

  // A tombstone is answered differently by each route: the admin's actions and leaving find no
  // group, joining gets 410, and the roster shows only the name, the status and the time.
  EXPECT_EQ(erase("team", key).detail(), "No admin record for this group");
  EXPECT_EQ(join("amy").status, 410);
  EXPECT_EQ(service.get("/org/group/team/roster").json(),
            Json({{"group_name", "team.group"}, {"status", "deleted"}, {"deleted_at", tombstone["deleted_at"]}}));
  EXPECT_EQ(service.post("/org/group/team/leave", {{"contributor_tag", "amy"}}).status, 404);
  EXPECT_FALSE(std::filesystem::exists(in_folder("team.group.db")));
  // Once this check is bound, get_driver() throws for a deleted group's path and does not create
  // the database anew. The session below gets the same refusal as a 410.
  bind_deleted_group_check(group_was_deleted);
  EXPECT_THROW(get_driver(in_folder("team.group.db")), GraphError);
  // A member who comes back is told that the group is gone, as a refusal rather than a failure of the service.
  const test::WebReply back = service.post(
      "/session/create",
      {{"orrivane_mode", "organization"}, {"contributor_tag", "amy"}, {"active_db", "~/.qrv-kg/team.group.db"}});
  EXPECT_EQ(back.status, 410);
  EXPECT_EQ(back.detail(), "Group 'team.group' was deleted — refusing to silently recreate its database.");
  EXPECT_FALSE(std::filesystem::exists(in_folder("team.group.db")));

  // The calibration record of a graph goes by its name in lower case.
  const std::string board_key = create("Board");
  files::replace(in_folder("board.group_calibration.json"), "{}");
  const test::WebReply board = erase("Board", board_key);
  ASSERT_EQ(board.status, 200) << board.body;
  EXPECT_FALSE(std::filesystem::exists(in_folder("board.group_calibration.json")));
  EXPECT_TRUE(std::filesystem::exists(
      in_folder("_deleted_groups") /
      fmt::format("{}_board.group_calibration.json",
                  load_group_admin(GroupName::find("Board"))["deleted_at"].get<std::int64_t>())));
}

TEST_F(Groups, DeletionTakesNothingOfAnOwnerWhoseNameContinuesTheGroups) {
  const std::string key = create("board");
  { const test::Graph neighbour("board.db2"); }
  // These names begin with "board.db", so a match on the start of a name would take them for
  // companions of the group's database.
  for (const char* file : {"board.db2_onboarded", "board.db2_usage.json", "board.db2_notes.md"}) {
    files::replace(in_folder(file), "x");
  }
  const test::WebReply reply = erase("board", key);
  ASSERT_EQ(reply.status, 200) << reply.body;
  std::int64_t archived = 0;
  for (const auto& entry : std::filesystem::directory_iterator(in_folder("_deleted_groups"))) {
    // The pattern allows the group's database and its two companion files and nothing more; an
    // entry of any other name in the archive fails here.
    EXPECT_THAT(entry.path().filename().native(), MatchesRegex("[0-9]+_board\\.group\\.db(\\.wal|\\.pages)?"));
    ++archived;
  }
  EXPECT_EQ(reply.json()["files_archived"], archived);
  for (const char* stays : {"board.db2.db", "board.db2_onboarded", "board.db2_usage.json", "board.db2_notes.md"}) {
    EXPECT_TRUE(std::filesystem::exists(in_folder(stays))) << stays;
  }
}

TEST_F(Groups, NamesOfOtherScriptsMakeGroupsOfTheirOwn) {
  const std::string first = create("مجلس");
  const test::WebReply second =
      service.post("/org/group/create", {{"group_name", "لجنة"}, {"creator_tag", "boss"}, {"invite_code", "c"}});
  ASSERT_EQ(second.status, 200) << second.body;
  // Both names have four letters, all beyond ASCII. If such letters were all replaced by one mark,
  // the two would get the same stem and the second creation would be refused.
  EXPECT_NE(json::text(second.json(), "group_name"), paths::safe_name("مجلس") + ".group");
  EXPECT_TRUE(std::filesystem::exists(in_folder(paths::safe_name("مجلس") + ".group_admin.json")));
  EXPECT_TRUE(std::filesystem::exists(in_folder(paths::safe_name("لجنة") + ".group_admin.json")));
}

TEST_F(Groups, ASessionLeftOnADeletedGroupReadsAndWritesNothingOfIt) {
  bind_deleted_group_check(group_was_deleted);
  const std::string key = create("team");
  // The session is opened before the deletion, so its id is still known afterwards; what has gone
  // is the group behind it.
  const std::string amy = service.open(
      {{"orrivane_mode", "organization"}, {"contributor_tag", "amy"}, {"active_db", "~/.qrv-kg/team.group.db"}});
  ASSERT_EQ(erase("team", key).status, 200);

  // Two of these requests bring text to keep, one changes a setting and one reads; each must be
  // refused before it opens the graph again.
  const std::vector<test::WebReply> replies{
      service.post("/ledger/save", {{"session_id", amy}, {"entry_text", "A note"}}),
      service.post("/reflect/context", {{"session_id", amy}, {"content", "About us"}}),
      service.post("/chat/history/opt-out", {{"session_id", amy}, {"opt_out", false}}),
      service.get("/chat/resume?session_id=" + amy),
  };
  for (const test::WebReply& reply : replies) {
    EXPECT_EQ(reply.status, 410) << reply.body;
    EXPECT_EQ(reply.detail(), "Group 'team.group' was deleted — refusing to silently recreate its database.");
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder())) {
    if (entry.path().filename().string().starts_with("team")) left.push_back(entry.path().filename());
  }
  // The tombstone is the one file of the group left here. A database or a chat file made again by
  // one of the requests would show up in this list.
  EXPECT_THAT(left, ElementsAre("team.group_admin.json"));
}

TEST_F(Groups, ANewTagAndAJoinOfTheSameKeyRunningAlongsideAreNeverBothTaken) {
  // One round could pass by luck, whichever request comes first, so the race is run twelve times.
  // Rob and rob fold to one key: if the check and the write were not a single step, both requests
  // could find the name free.
  for (int round = 0; round < 12; ++round) {
    const std::string key = create("team");
    ASSERT_EQ(join("bob").status, 200);
    int renamed = 0;
    int joined = 0;
    {
      std::jthread rename([&] {
        renamed = as_admin("reassign-tag", key, {{"old_tag", "bob"}, {"new_tag", "Rob"}}).status;
      });
      std::jthread member([&] { joined = join("rob").status; });
    }
    // Exactly one request must win, and the other must get 409. The threads have ended with the
    // block above, so both statuses are final when they are read.
    EXPECT_EQ((renamed == 200) + (joined == 200), 1) << round << ": " << renamed << ", " << joined;
    EXPECT_EQ((renamed == 409) + (joined == 409), 1) << round << ": " << renamed << ", " << joined;
    // Clears the group away, as the same service runs all rounds and the next create("team") would
    // otherwise get 409.
    std::filesystem::remove_all(paths::data_folder());
  }
}

TEST_F(Groups, NoJoinOrRotationRunningAlongsideOverwritesADeletion) {
  bind_deleted_group_check(group_was_deleted);  // as the service does at start-up
  for (int round = 0; round < 5; ++round) {
    const std::string key = create("team");
    std::vector<std::jthread> members;
    // Even threads remove zed and rotate the code, odd ones let zed join again, so the record
    // keeps changing under the deletion. Each thread stops at its first answer other than 200.
    for (int n = 0; n < 4; ++n) {
      // Each writes the record again and again until the group is gone.
      members.emplace_back([&, n] {
        for (int tries = 0; tries < 200; ++tries) {
          if (n % 2 == 0 && as_admin("members/zed/remove", key).status != 200) return;
          if ((n % 2 ? join("zed") : as_admin("rotate-invite", key)).status != 200) return;
        }
      });
    }
    // Gives the threads time to get into their writing, so that the deletion falls in the midst of
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const test::WebReply deleted = erase("team", key);
    // Destroying the threads waits for them to end. The record is read after that, so a write that
    // came late and replaced the tombstone would be seen.
    members.clear();
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(json::text(load_group_admin(GroupName::find("team")), "status"), "deleted") << round;
    EXPECT_FALSE(std::filesystem::exists(in_folder("team.group.db")));
    std::filesystem::remove_all(paths::data_folder());
  }
}

}  // namespace
}  // namespace orrivane
