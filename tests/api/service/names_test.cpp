#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "api/core/lifespan.h"
#include "api/core/owner_keys.h"
#include "api/core/side_files.h"
#include "engine/moral_test/calibration.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/organisation/precedents.h"
#include "graph_store/connection.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

class Names : public testing::Test {
 protected:
  test::WebReply open_member(std::string_view tag) const {
    return service.post("/session/create", {{"orrivane_mode", "organization"}, {"contributor_tag", tag}});
  }

  test::WebService service;
};

TEST_F(Names, ANameWithNoLetterIsRefusedOnEveryRoadBeforeAnythingIsWritten) {
  files::create_folders(paths::data_folder());
  const auto entries = [] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(paths::data_folder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> before = entries();
  for (const char* nameless : {"!!!", "???", "/", "..", "\u3000-\u00a0"}) {
    const test::WebReply opened = open_member(nameless);
    EXPECT_EQ(opened.status, 400) << nameless;
    EXPECT_THAT(opened.detail(), HasSubstr("a name needs at least one letter or digit")) << nameless;
    EXPECT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/___.db"}, {"name", nameless}}).status, 400);
    EXPECT_EQ(
        service.get(std::string("/user/apikey/status?owner=") + (nameless[0] == '?' ? "%3F%3F%3F" : "!!!")).status,
        400);
    EXPECT_EQ(service.post("/user/apikey/save", {{"owner", nameless}, {"api_key", "AIza-x"}}).status, 400) << nameless;
    EXPECT_EQ(
        service.post("/org/group/create", {{"group_name", "Choir"}, {"creator_tag", nameless}, {"invite_code", "sing"}})
            .status,
        400);
  }
  const test::WebReply project = service.post("/project/create", {{"name", "Plan"}, {"participants", {"!!!", "???"}}});
  EXPECT_EQ(project.status, 400);
  EXPECT_THAT(project.detail(), HasSubstr("'!!!' can't be a name"));
  EXPECT_EQ(entries(), before);
}

/// Every entry of the data folder with what it holds, so that a road that wrote, moved or removed anything shows.
std::map<std::string, std::string> folder_state() {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(paths::data_folder())) {
    const std::string name = fs::relative(entry.path(), paths::data_folder()).string();
    state[name] = entry.is_regular_file() ? files::read(entry.path()).value_or("") : "(folder)";
  }
  return state;
}

/// The name with each byte that is not a plain letter or digit percent-encoded, for a path or a query.
std::string in_address(std::string_view name) {
  std::string encoded;
  for (const unsigned char byte : name) {
    encoded += std::isalnum(byte) != 0 ? std::string(1, static_cast<char>(byte)) : fmt::format("%{:02X}", byte);
  }
  return encoded;
}

TEST_F(Names, EveryRoadReadsANameOnceWithOneStatusAndOneSentenceForEachRefusal) {
  // José's graph as the build before named it, with its marker, beside a member, a group and a person.
  const std::string jose = paths::safe_name("Jos\u00e9");
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/" + jose + ".db"}}).status, 200);
  files::replace(paths::data_folder() / (jose + "_onboarded"), "Jos\u00e9");
  files::replace(paths::data_folder() / (jose + "_precedents.md"), "\n## 2024-01-01 00:00\n**Rule tested:** His\n");
  ASSERT_EQ(service.post("/session/create", {{"name", "ann"}}).status, 200);
  const test::WebReply group =
      service.post("/org/group/create", {{"group_name", "Choir"}, {"creator_tag", "boss"}, {"invite_code", "sing"}});
  ASSERT_EQ(group.status, 200);
  const std::string admin_key = json::text(group.json(), "admin_key");
  ASSERT_EQ(service.post("/org/group/Choir/join", {{"contributor_tag", "amy"}, {"invite_code", "sing"}}).status, 200);
  const std::string seeder = service.open({{"orrivane_mode", "organization"}});
  // A group as the first builds kept it: its graph and record under its name alone, where a person's stem lies.
  test::keep_group_record("crew", {{"group_name", "crew"}, {"admin_tag", "cy"}, {"removed_members", Json::object()}});
  { const test::Graph earlier("crew"); }

  const std::string nameless = "a name needs at least one letter or digit.";
  const std::string groups =
      "That graph is a group's: take part in it as a member, under your tag, or give another name.";
  const std::string too_long = too_long_message();
  const std::string taken = "That name would reach the files that 'Jos\u00e9' made before: give another name.";
  const std::vector<std::tuple<std::string, int, std::string>> names{
      {"!!!", 400, "'!!!' can't be a name: " + nameless},
      {"???", 400, "'?\?\?' can't be a name: " + nameless},
      {"\u0301", 400, "'\u0301' can't be a name: " + nameless},
      {"\U0001F600", 400, "'\U0001F600' can't be a name: " + nameless},
      {std::string(520, 'a'), 400, too_long},
      {std::string(LONGEST_NAME + 1, 'a'), 400, too_long},
      {text::repeat("\u00e9", LONGEST_NAME / 2 + 1), 400, too_long},
      {text::repeat("\u00e9", LONGEST_NAME / 2 + 10), 400, too_long},
      {text::repeat("\u4e2d", LONGEST_NAME / 3 + 1), 400, too_long},
      {text::repeat("\u00e9", LONGEST_NAME + 1), 400, too_long},
      {jose, 409, taken},
      {"crew", 409, groups},
      {"Crew", 409, groups},
      {"\uff23\uff32\uff25\uff37", 409, groups},
  };
  using Road = std::function<test::WebReply(const std::string&)>;
  const std::vector<std::pair<std::string, Road>> roads{
      {"member session", [&](const std::string& name) { return open_member(name); }},
      {"personal session",
       [&](const std::string& name) {
         return service.post("/session/create", {{"name", name}});
       }},
      {"setup",
       [&](const std::string& name) {
         return service.post("/user/setup", {{"name", name}});
       }},
      {"rename",
       [&](const std::string& name) {
         return service.post("/user/name", {{"name", name}});
       }},
      {"copy",
       [&](const std::string& name) {
         return service.post("/graph/duplicate", {{"source_name", "ann"}, {"new_name", name}});
       }},
      {"key save",
       [&](const std::string& name) {
         return service.post("/user/apikey/save", {{"owner", name}, {"api_key", "AIza-x"}});
       }},
      {"key status",
       [&](const std::string& name) { return service.get("/user/apikey/status?owner=" + in_address(name)); }},
      {"group creator",
       [&](const std::string& name) {
         return service.post("/org/group/create",
                             {{"group_name", "Band"}, {"creator_tag", name}, {"invite_code", "play"}});
       }},
      {"join",
       [&](const std::string& name) {
         return service.post("/org/group/Choir/join", {{"contributor_tag", name}, {"invite_code", "sing"}});
       }},
      {"departure",
       [&](const std::string& name) {
         return service.post("/org/group/Choir/leave", {{"contributor_tag", name}});
       }},
      {"removed tag",
       [&](const std::string& name) {
         return service.post("/org/group/Choir/members/" + in_address(name) + "/remove", {{"admin_key", admin_key}});
       }},
      {"reassigned tag",
       [&](const std::string& name) {
         return service.post("/org/group/Choir/reassign-tag",
                             {{"admin_key", admin_key}, {"old_tag", "amy"}, {"new_tag", name}});
       }},
      {"participant",
       [&](const std::string& name) {
         return service.post("/project/create", {{"name", "Plan"}, {"participants", {"ann", name}}});
       }},
      {"seeded stakeholder",
       [&](const std::string& name) {
         return service.post(
             "/seed/commit",
             {{"session_id", seeder},
              {"seeding", {{"stakeholders", {{{"contributor_tag", name}, {"projects", Json::array()}}}}}}});
       }},
      {"mediation party",
       [&](const std::string& name) {
         return service.post("/mediate/session/create",
                             {{"stakeholder_a", "ann"}, {"stakeholder_b", name}, {"case_summary", "Rota"}});
       }},
      {"asynchronous party",
       [&](const std::string& name) {
         return service.post(
             "/mediate/async/session/create",
             {{"contributor_tag", "ann"}, {"stakeholder_a", "ann"}, {"stakeholder_b", name}, {"case_summary", "Rota"}});
       }},
      {"asynchronous case",
       [&](const std::string& name) {
         return service.get("/mediate/async/session/MED_1?contributor_tag=" + in_address(name));
       }},
      {"invitations", [&](const std::string& name) { return service.get("/mediate/pending/" + in_address(name)); }},
      {"deletion", [&](const std::string& name) { return service.request("DELETE", "/identity/" + in_address(name)); }},
  };
  const std::map<std::string, std::string> before = folder_state();
  for (const auto& [name, status, sentence] : names) {
    for (const auto& [road, send] : roads) {
      const test::WebReply refused = send(name);
      EXPECT_EQ(refused.status, status) << road << ": " << text::first(name, 20);
      EXPECT_EQ(refused.detail(), sentence) << road << ": " << text::first(name, 20);
    }
    EXPECT_EQ(folder_state(), before) << "nothing written, moved or removed for " << text::first(name, 20);
  }
  // A group's name is read alike: no letter, or too long, each with the same sentence; and a group that no name of
  // theirs can be is none to join, list, reassign in or delete.
  for (const auto& [name, status, sentence] : names) {
    if (status != 400) continue;
    const test::WebReply refused =
        service.post("/org/group/create", {{"group_name", name}, {"creator_tag", "boss"}, {"invite_code", "x"}});
    EXPECT_EQ(refused.status, 400) << text::first(name, 20);
    EXPECT_EQ(refused.detail(), sentence) << text::first(name, 20);
    const std::string group = "/org/group/" + in_address(name);
    EXPECT_EQ(service.post(group + "/join", {{"contributor_tag", "amy"}, {"invite_code", "sing"}}).status, 404);
    EXPECT_EQ(service.get(group + "/roster").status, 404);
    EXPECT_EQ(
        service.post(group + "/reassign-tag", {{"admin_key", admin_key}, {"old_tag", "amy"}, {"new_tag", "al"}}).status,
        404);
    EXPECT_EQ(service.request("DELETE", group, {{"admin_key", admin_key}}).status, 404);
  }
  EXPECT_EQ(folder_state(), before);
  // The earlier group opens by its own name as before, for its roster and its members' sessions.
  EXPECT_EQ(service.get("/org/group/crew/roster").json()["admin_tag"], "cy");
  const test::WebReply member =
      service.post("/session/create",
                   {{"orrivane_mode", "organization"}, {"contributor_tag", "cy"}, {"active_db", "~/.qrv-kg/crew.db"}});
  EXPECT_EQ(member.status, 200) << member.body;
}

TEST_F(Names, TheLongestNamesOfEveryScriptOpenOnEveryRoad) {
  // At the limit: plain letters, two-byte and three-byte ones, one beyond ASCII at the end, and letters whose
  // compatibility form is many letters, whose stem is fitted.
  const std::vector<std::string> longest{
      std::string(LONGEST_NAME, 'a'),
      text::repeat("\u00e9", LONGEST_NAME / 2),
      text::repeat("\u4e2d", LONGEST_NAME / 3) + "ab",
      std::string(LONGEST_NAME - 2, 'b') + "\u00e9",
      text::repeat("\ufdfa", LONGEST_NAME / 3),
  };
  for (const std::string& name : longest) {
    const std::string shown = text::first(name, 12);
    const test::WebReply personal = service.post("/session/create", {{"name", name}});
    ASSERT_EQ(personal.status, 200) << shown << ": " << personal.body;
    EXPECT_EQ(personal.json()["active_db"], "~/.qrv-kg/" + person_stem(name) + ".db") << shown;
    EXPECT_EQ(service.post("/user/apikey/save", {{"owner", name}, {"api_key", "AIza-x"}}).status, 200) << shown;
    EXPECT_EQ(open_member(name).status, 200) << shown;
    const test::WebReply created =
        service.post("/org/group/create", {{"group_name", name}, {"creator_tag", name}, {"invite_code", "in"}});
    ASSERT_EQ(created.status, 200) << shown << ": " << created.body;
    const std::string stem = json::text(created.json(), "group_name");
    for (const std::string& group : {in_address(name), stem}) {
      EXPECT_EQ(service.get("/org/group/" + group + "/roster").json()["group_name"], stem) << shown;
      EXPECT_EQ(service.post("/org/group/" + group + "/join", {{"contributor_tag", "amy"}, {"invite_code", "in"}})
                    .json()["group_name"],
                stem)
          << shown;
    }
    const test::WebReply member = service.post(
        "/session/create",
        {{"orrivane_mode", "organization"}, {"contributor_tag", "amy"}, {"active_db", "~/.qrv-kg/" + stem + ".db"}});
    EXPECT_EQ(member.status, 200) << shown << ": " << member.body;
  }
}

TEST_F(Names, NamesOfEveryScriptOpenGraphsOfTheirOwnOnEveryRoadAndThePageComputesNoFile) {
  // Digits alone, right to left, mixed scripts and blanks of every kind inside a name are names.
  for (const char* name : {"2024", "\u05e9\u05e8\u05d4", "\u0410\u043d\u043d\u0430 Lee", "Bea Kay"}) {
    const test::WebReply opened = service.post("/session/create", {{"name", name}});
    ASSERT_EQ(opened.status, 200) << name;
    EXPECT_EQ(opened.json()["active_db"], "~/.qrv-kg/" + person_stem(name) + ".db") << name;
  }
  // A blank of any script inside a name is a space, whatever graph the page made of the name.
  for (const char* spelled : {"bea\u00a0kay", "bea\u3000kay", "Bea\tKay"}) {
    for (const std::string& asked : {std::string(), "~/.qrv-kg/" + paths::safe_name(spelled) + ".db"}) {
      const test::WebReply opened = service.post("/session/create", {{"active_db", asked}, {"name", spelled}});
      ASSERT_EQ(opened.status, 200) << spelled;
      EXPECT_EQ(opened.json()["active_db"], "~/.qrv-kg/beakay.db") << spelled;
    }
  }
  // A graph that the name would not have named is another's, and a hidden file is nobody's.
  EXPECT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/2024.db"}, {"name", "Bea Kay"}}).status, 400);
  EXPECT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/.db"}, {"name", " "}}).status, 400);
  EXPECT_FALSE(fs::exists(paths::data_folder() / ".db"));
  std::set<std::string> graphs;
  for (const auto& entry : fs::directory_iterator(paths::data_folder())) {
    if (entry.path().extension() == ".db") graphs.insert(entry.path().filename().string());
  }
  EXPECT_EQ(graphs.size(), 4U) << "one graph for each person";
  // A path in the name reaches no other folder: the copy is the name's own graph.
  const test::WebReply copied = service.post("/graph/duplicate", {{"source_name", "beakay"}, {"new_name", "../x"}});
  ASSERT_EQ(copied.status, 200) << copied.body;
  EXPECT_EQ(copied.json()["new_name"], "x");
}

TEST_F(Names, DeletionGoesByTheNameAndRemovesThatPersonsFilesAndNoOneElses) {
  const std::string jose = paths::safe_name("Jos\u00e9");
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/" + jose + ".db"}}).status, 200);
  files::replace(paths::data_folder() / (jose + "_onboarded"), "Jos\u00e9");
  // A key that a build saved under his name's own stem while his graph lay under the earlier one.
  save_owner_key(PersonName::read("jos\u00e9 "), {.api_key = "AIza-jose"});
  files::replace(paths::data_folder() / (person_stem("Jos\u00e9") + "_apikey.json"), R"({"api_key": "AIza-stray"})");
  ASSERT_EQ(service.post("/session/create", {{"name", "Bea Kay"}}).status, 200);
  ASSERT_EQ(service.post("/session/create", {{"name", "Ann"}}).status, 200);
  save_owner_key(PersonName::read("Ann"), {.api_key = "AIza-ann"});

  const std::map<std::string, std::string> before = folder_state();
  EXPECT_EQ(service.request("DELETE", "/identity/" + jose).status, 409);
  EXPECT_EQ(folder_state(), before);
  const test::WebReply bea = service.request("DELETE", "/identity/Bea%20Kay");
  ASSERT_EQ(bea.status, 200) << bea.body;
  EXPECT_FALSE(fs::exists(paths::data_folder() / "beakay.db"));
  ASSERT_EQ(service.request("DELETE", "/identity/Jos%C3%A9").status, 200);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(paths::data_folder())) left.insert(entry.path().filename().string());
  for (const std::string& entry : left) {
    EXPECT_TRUE(entry.starts_with("ann") || entry.starts_with("individual")) << entry << " is nobody's left";
  }
  EXPECT_EQ(load_owner_key(PersonName::read("Ann")).api_key, "AIza-ann");
}

TEST_F(Names, BlanksOfEveryScriptAreBlanksAndAMemberIsOneWhateverTheyAre) {
  for (const char* tag : {"ann", "ann\u00a0", "ann ", "\u3000ann\t"}) {
    const test::WebReply opened = open_member(tag);
    ASSERT_EQ(opened.status, 200) << tag;
    EXPECT_EQ(opened.json()["contributor_tag"], "ann");
  }
  save_owner_key(PersonName::read("Ann"), {.api_key = "AIza-ann"});
  for (const char* owner : {"ann", "ANN", "\uff41\uff4e\uff4e"})
    EXPECT_EQ(load_owner_key(PersonName::read(owner)).api_key, "AIza-ann");
}

TEST_F(Names, AGraphKeptBeforeIsItsMakersAndAnotherKeysNameIsRefused) {
  // José's graph, as the page and the service named it before names followed their key.
  const std::string kept = paths::safe_name("Jos\u00e9");
  const std::string graph = "~/.qrv-kg/" + kept + ".db";
  ASSERT_EQ(service.post("/session/create", {{"active_db", graph}}).status, 200);
  files::replace(paths::data_folder() / (kept + "_onboarded"), "Jos\u00e9");
  // Another key's name that spells José's file saves no key beside his graph; his own name saves it there.
  const Json keyed{{"owner", kept}, {"api_key", "AIza-other"}};
  const test::WebReply other = service.post("/user/apikey/save", keyed);
  EXPECT_EQ(other.status, 409);
  EXPECT_THAT(other.detail(), HasSubstr("'Jos\u00e9' made before"));
  EXPECT_EQ(service.get("/user/apikey/status?owner=" + kept).status, 409);
  EXPECT_FALSE(fs::exists(paths::data_folder() / (kept + "_apikey.json")));
  save_owner_key(PersonName::read("Jos\u00e9"), {.api_key = "AIza-jose"});
  EXPECT_TRUE(fs::exists(paths::data_folder() / (kept + "_apikey.json"))) << "beside his graph";

  const test::WebReply again = service.post("/session/create", {{"active_db", graph}, {"name", "Jos\u00e9"}});
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json()["active_db"], graph);
  EXPECT_EQ(service.get("/user/apikey/status?owner=Jos%C3%A9").json()["has_key"], true);
  // Deletion goes by the name: the spelling of José's file is refused, and his own name removes all his files.
  EXPECT_EQ(service.request("DELETE", "/identity/" + kept).status, 409);
  EXPECT_TRUE(fs::exists(paths::data_folder() / (kept + ".db")));

  const test::WebReply stem = service.post("/session/create", {{"active_db", graph}, {"name", kept}});
  EXPECT_EQ(stem.status, 409);
  EXPECT_THAT(stem.detail(), HasSubstr("'Jos\u00e9' made before"));
  EXPECT_EQ(open_member(kept).status, 409);

  // A new name's graph is its key's, whatever the page made of the name.
  const test::WebReply fresh =
      service.post("/session/create", {{"active_db", "~/.qrv-kg/Ann_Lee.db"}, {"name", "Ann Lee"}});
  ASSERT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.json()["active_db"], "~/.qrv-kg/annlee.db");
  EXPECT_FALSE(fs::exists(paths::data_folder() / "Ann_Lee.db"));
}

TEST_F(Names, ADataFolderOfTheBuildBeforeOpensForEveryoneByTheNameThatMadeIt) {
  // Each file as that build named it: the name as typed made safe, the log under the name with blanks as "_".
  const auto kept = [](std::string_view file, std::string_view content) {
    files::create_folders(paths::data_folder());
    files::replace(paths::data_folder() / file, content);
  };
  const std::string wide = paths::safe_name("\uff43\uff59");
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/Ann_Lee.db"}}).status, 200);
  kept("Ann_Lee_onboarded", "Ann Lee");
  kept("Ann_Lee_apikey.json", R"({"api_key": "AIza-ann"})");
  kept("Bo_Ng_apikey.json", R"({"api_key": "AIza-bo"})");
  kept("Bo_Ng_precedents.md", "\n## 2025-05-01 09:00\n**Rule tested:** Bo's rule\n");
  kept(wide + "_apikey.json", R"({"api_key": "AIza-cy"})");
  kept("\uff43\uff59_precedents.md", "\n## 2025-05-01 09:00\n**Rule tested:** Cy's rule\n");
  kept("____apikey.json", R"({"api_key": "AIza-nameless"})");

  const test::WebReply ann =
      service.post("/session/create", {{"active_db", "~/.qrv-kg/Ann_Lee.db"}, {"name", "Ann Lee"}});
  ASSERT_EQ(ann.status, 200);
  EXPECT_EQ(ann.json()["active_db"], "~/.qrv-kg/Ann_Lee.db");
  EXPECT_EQ(service.get("/user/apikey/status?owner=Ann_Lee").json()["has_key"], true);
  for (const char* member : {"Bo Ng", "\uff43\uff59"}) {
    ASSERT_EQ(open_member(member).status, 200) << member;
    EXPECT_EQ(load_owner_key(PersonName::read(member)).api_key, member[0] == 'B' ? "AIza-bo" : "AIza-cy") << member;
    EXPECT_THAT(load_org_precedents(PersonName::read(member)), HasSubstr(member[0] == 'B' ? "Bo's rule" : "Cy's rule"))
        << member;
  }
  // What two names shared before, under a name with no letter, nobody reaches now.
  EXPECT_EQ(open_member("!!!").status, 400);
  EXPECT_EQ(files::read(paths::data_folder() / "____apikey.json"), R"({"api_key": "AIza-nameless"})");
}

TEST_F(Names, ANameThatABuildCountingCharactersTookStillOpensItsGraphAndGroupButMakesNoFile) {
  // Names of 110 letters of two bytes, which fit a file as the build before named it, and no longer a name of today.
  const std::string ada = text::repeat("\u00e9", 110);
  const std::string bea = text::repeat("\u00e8", 110);
  ASSERT_EQ(bea.size(), 220);
  const std::string graph = paths::safe_name(ada);
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/" + graph + ".db"}}).status, 200);
  files::replace(paths::data_folder() / (graph + "_onboarded"), ada);
  const std::string salt = "00112233445566778899aabbccddeeff";
  const std::string group = paths::safe_name(ada) + ".group";
  test::keep_group_record(group, {{"group_name", group},
                                  {"display_name", ada},
                                  {"admin_tag", "cara"},
                                  {"salt", salt},
                                  {"admin_key_hash", hash_group_secret("key", salt)},
                                  {"invite_code_hash", hash_group_secret("hymn", salt)},
                                  {"removed_members", Json::object()}});

  const test::WebReply opened = service.post("/session/create", {{"name", ada}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.json()["active_db"], "~/.qrv-kg/" + graph + ".db");
  const test::WebReply joined =
      service.post("/org/group/" + in_address(ada) + "/join", {{"contributor_tag", "dan"}, {"invite_code", "hymn"}});
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(joined.json()["group_name"], group);
  const test::WebReply again =
      service.post("/org/group/create", {{"group_name", ada}, {"creator_tag", "boss"}, {"invite_code", "x"}});
  EXPECT_EQ(again.status, 409);

  // A name as long with nothing of an earlier build is refused on the roads that would make its files.
  const std::map<std::string, std::string> before = folder_state();
  for (const test::WebReply& refused :
       {service.post("/session/create", {{"name", bea}}), open_member(bea),
        service.post("/org/group/create", {{"group_name", bea}, {"creator_tag", "boss"}, {"invite_code", "x"}})}) {
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.detail(), too_long_message());
  }
  EXPECT_EQ(folder_state(), before);
}

TEST_F(Names, AGroupAndAPersonOfOneNameEachKeepTheirOwnFilesAndAGroupMadeBeforeIsStillJoined) {
  // A group made now, whatever its name, takes no person's: "Ann Lee" comes later and opens a graph of her own.
  const test::WebReply made =
      service.post("/org/group/create", {{"group_name", "annlee"}, {"creator_tag", "boss"}, {"invite_code", "sing"}});
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.json()["group_name"], "annlee.group");
  for (const char* spelled : {"Ann Lee", "ann-lee", "ANNLEE"}) {
    // As the page sent it before, with the graph that it made of the name.
    const std::string asked = "~/.qrv-kg/" + paths::safe_name(spelled) + ".db";
    const test::WebReply person = service.post("/session/create", {{"active_db", asked}, {"name", spelled}});
    ASSERT_EQ(person.status, 200) << spelled << person.body;
    EXPECT_EQ(person.json()["active_db"], "~/.qrv-kg/annlee.db");
  }
  const test::WebReply joined =
      service.post("/org/group/annlee/join", {{"contributor_tag", "bo"}, {"invite_code", "sing"}});
  ASSERT_EQ(joined.status, 200);
  EXPECT_EQ(joined.json()["group_name"], "annlee.group");
  EXPECT_EQ(service.get("/org/group/annlee.group/roster").json()["admin_tag"], "boss");
  EXPECT_EQ(service.get("/personal-graphs").json()["graphs"], Json({"annlee"}));

  // A group that the build before made under its cleaned name alone is found there by its name, as before.
  const std::string salt = "00112233445566778899aabbccddeeff";
  files::replace(paths::data_folder() / "Choir_admin.json", Json({{"group_name", "Choir"},
                                                                  {"admin_tag", "cara"},
                                                                  {"salt", salt},
                                                                  {"admin_key_hash", hash_group_secret("key", salt)},
                                                                  {"invite_code_hash", hash_group_secret("hymn", salt)},
                                                                  {"removed_members", Json::object()}})
                                                                .dump());
  const test::WebReply old_group =
      service.post("/org/group/Choir/join", {{"contributor_tag", "dan"}, {"invite_code", "hymn"}});
  ASSERT_EQ(old_group.status, 200) << old_group.body;
  EXPECT_EQ(old_group.json()["group_name"], "Choir");
  EXPECT_FALSE(fs::exists(paths::data_folder() / "Choir.group_admin.json"));
}

TEST_F(Names, ANameSpelledAsAGroupsFilesNeverReachesThatGroup) {
  const test::WebReply crew =
      service.post("/org/group/create", {{"group_name", "Crew"}, {"creator_tag", "boss"}, {"invite_code", "sing"}});
  ASSERT_EQ(crew.status, 200);
  ASSERT_EQ(crew.json()["group_name"], "crew.group");
  // Every group road takes "crew.group" as the group that the answers name so, which no group's own name is: a group
  // can't be given it, whatever the case.
  const std::map<std::string, std::string> before = folder_state();
  for (const char* spelled : {"crew.group", "annlee.group", "Jos__0123456789ab.group"}) {
    const test::WebReply refused =
        service.post("/org/group/create", {{"group_name", spelled}, {"creator_tag", "amy"}, {"invite_code", "x"}});
    EXPECT_EQ(refused.status, 400) << spelled;
    EXPECT_EQ(refused.detail(), "A group's name can't be spelled as its files are named: give one without \".group\".")
        << spelled;
  }
  EXPECT_EQ(folder_state(), before);
  // A person of that name has a graph of their own.
  const test::WebReply person = service.post("/session/create", {{"name", "crew.group"}});
  ASSERT_EQ(person.status, 200) << person.body;
  EXPECT_EQ(person.json()["active_db"], "~/.qrv-kg/crewgroup.db");
  // The stem is read as its key is, so every spelling of it addresses the one group and names none.
  for (const char* spelled :
       {"Crew.Group", "CREW.GROUP", "\uff23\uff52\uff45\uff57\uff0e\uff47\uff52\uff4f\uff55\uff50"}) {
    const test::WebReply refused =
        service.post("/org/group/create", {{"group_name", spelled}, {"creator_tag", "amy"}, {"invite_code", "x"}});
    EXPECT_EQ(refused.status, 400) << spelled;
    EXPECT_EQ(refused.detail(), "A group's name can't be spelled as its files are named: give one without \".group\".")
        << spelled;
    EXPECT_EQ(service.get("/org/group/" + in_address(spelled) + "/roster").json()["group_name"], "crew.group")
        << spelled;
  }
  EXPECT_FALSE(fs::exists(paths::data_folder() / "crewgroup.group_admin.json"));
}

TEST_F(Names, EachKeyHasACalibrationRecordOfItsOwnAndOneMadeBeforeStaysWithItsMaker) {
  std::map<std::string, std::set<std::string>> keys_of_record;
  std::map<std::string, std::set<std::string>> records_of_key;
  for (const char* name :
       {"Ann Lee", "ann-lee", "ANN_LEE", "ann.lee", "ann\u00a0lee", "\u3000Ann\tLee", "\uff21nn Lee", "Jos\u00e9",
        "Jose\u0301", "jose", "\ufb01ona", "fiona", "\u0130ris", "\u0131ris", "iris",
        "A name of more than twenty letters", "A name of more than twenty letterz", "../ann", "ann"}) {
    const std::string graph = PersonName::read(name).graph().stem().string();
    const std::string record = _user_calibration_path(calibration_name(graph)).filename().string();
    keys_of_record[record].insert(member_key(name));
    records_of_key[member_key(name)].insert(record);
  }
  for (const auto& [record, keys] : keys_of_record) EXPECT_EQ(keys.size(), 1) << record;
  for (const auto& [key, records] : records_of_key) EXPECT_EQ(records.size(), 1) << key;

  // Records as the build before kept them, by the graph's name in lower case.
  const auto kept = [](const std::string& file, std::string_view content) {
    files::replace(paths::data_folder() / file, content);
  };
  const std::string record =
      R"({"last_calibration_date": "2025-05-01", "node_count_at_last_run": 0, "all_pass": true, "llm_id": "x"})";
  // José's graph, and one of a name typed to look like its file, meet on one record: José's came first.
  const std::string jose = paths::safe_name("Jos\u00e9");
  const std::string lookalike = "JOS  " + text::upper(jose.substr(5));
  const std::vector<std::pair<std::string, std::string>> makers{
      {"Ann_Lee", "Ann Lee"}, {jose, "Jos\u00e9"}, {paths::safe_name(lookalike), lookalike}};
  for (const auto& [graph, maker] : makers) {
    ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/" + graph + ".db"}}).status, 200);
    kept(graph + "_onboarded", maker);
  }
  fs::last_write_time(paths::data_folder() / (jose + "_onboarded"),
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  kept("ann_lee_calibration.json", record);
  kept(text::lower(jose) + "_calibration.json", record);

  const auto last_date = [&](const std::string& graph, const std::string& maker) {
    const test::WebReply opened =
        service.post("/session/create", {{"active_db", "~/.qrv-kg/" + graph + ".db"}, {"name", maker}});
    EXPECT_EQ(opened.json()["active_db"], "~/.qrv-kg/" + graph + ".db") << maker;
    const std::string session = json::text(opened.json(), "session_id");
    return service.get("/calibration/status?session_id=" + session).json()["last_date"];
  };
  EXPECT_EQ(last_date("Ann_Lee", "Ann Lee"), "2025-05-01");
  EXPECT_EQ(last_date(jose, "Jos\u00e9"), "2025-05-01");
  EXPECT_EQ(last_date(paths::safe_name(lookalike), lookalike), nullptr) << "another key's record";
}

/// The entries of the data folder that begin as `prefix`, by name.
std::set<std::string> entries_beginning(std::string_view prefix) {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(paths::data_folder())) {
    if (const std::string name = entry.path().filename().string(); name.starts_with(prefix)) found.insert(name);
  }
  return found;
}

TEST_F(Names, ANameThatFoldsToAnotherKindsFormKeepsFilesOfItsOwnOnEveryRoadAndThroughARestart) {
  test::ScriptedProvider provider;
  provider.otherwise("OK");
  test::sandbox().configure("OPERATOR_MODE", true);
  // Each of these names' keys, made a file's name, begins as a demonstration's copy or source does.
  for (const char* name : {"demo\u00e9session", "demo\u00e9coll", "Demo\u00e9robin", "demo\u00e9"}) {
    SCOPED_TRACE(name);
    const std::string stem = PersonName::read(name).stem();
    EXPECT_FALSE(paths::is_demo_stem(stem)) << stem;
    EXPECT_FALSE(is_group_stem(stem)) << stem;
    EXPECT_EQ(stem, person_stem(std::string(name) + " "));
    for (const std::string_view suffix : NAMED_FILE_SUFFIXES) EXPECT_FALSE(stem.ends_with(suffix)) << stem;

    const test::WebReply opened = service.post("/session/create", {{"name", name}});
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.json()["active_db"], "~/.qrv-kg/" + stem + ".db");
    const test::WebReply saved = service.post("/user/apikey/save", {{"owner", name}, {"api_key", "sk-ant-own"}});
    ASSERT_EQ(saved.json()["ok"], true) << saved.body;
    const test::WebReply opened_case = service.post(
        "/mediate/async/session/create",
        {{"contributor_tag", name}, {"stakeholder_a", name}, {"stakeholder_b", "zed"}, {"case_summary", "Rota"}});
    ASSERT_EQ(opened_case.status, 200) << opened_case.body;
    const test::WebReply group =
        service.post("/org/group/create", {{"group_name", name}, {"creator_tag", "boss"}, {"invite_code", "sing"}});
    ASSERT_EQ(group.status, 200) << group.body;
    EXPECT_FALSE(paths::is_demo_stem(json::text(group.json(), "group_name")));
    const std::string copy = std::string(name) + "copy";
    const test::WebReply copied = service.post("/graph/duplicate", {{"source_name", name}, {"new_name", copy}});
    ASSERT_EQ(copied.status, 200) << copied.body;
    EXPECT_TRUE(fs::exists(paths::data_folder() / (PersonName::read(copy).stem() + ".db")));
    const test::WebReply mediated = service.post(
        "/mediate/session/create", {{"stakeholder_a", "zed"}, {"stakeholder_b", name}, {"case_summary", "Rota"}});
    ASSERT_EQ(mediated.status, 200) << mediated.body;
    const test::WebReply project =
        service.post("/project/create", {{"name", std::string("Plan ") + name}, {"participants", {name, "zed"}}});
    ASSERT_EQ(project.status, 200) << project.body;

    EXPECT_EQ(entries_beginning("demo_"), std::set<std::string>{}) << "nothing of a person reads as a demonstration's";
    const std::map<std::string, std::string> before = folder_state();
    { const Lifespan restarted; }
    EXPECT_EQ(folder_state(), before) << "nothing of a person is removed at a start";
    const std::string id = json::text(opened_case.json(), "session_id");
    const test::WebReply kept = service.get("/mediate/async/session/" + id + "?contributor_tag=" + in_address(name));
    EXPECT_EQ(kept.status, 200) << kept.body;
    EXPECT_TRUE(fs::exists(paths::data_folder() / (stem + "_apikey.json")));
  }
  EXPECT_THAT(test::printed(), Not(HasSubstr("[STARTUP CLEANUP]")));
}

TEST_F(Names, OnePersonIsNeverBothPartiesOfACaseAndACasesPartiesAreReadByKeyOnEveryRoad) {
  test::sandbox().configure("OPERATOR_MODE", true);
  files::create_folders(paths::data_folder());
  const std::map<std::string, std::string> before = folder_state();
  const std::vector<std::pair<std::string, std::string>> one_person{
      {"ann", "ANN"}, {"Zo\u00eb", "Zoe\u0308"}, {"ann", "\uff41\uff4e\uff4e"}, {"Ann Lee", "ann-lee"}};
  for (const auto& [a, b] : one_person) {
    for (const char* road : {"", "async/"}) {
      const test::WebReply refused =
          service.post(fmt::format("/mediate/{}session/create", road),
                       {{"stakeholder_a", a}, {"stakeholder_b", b}, {"contributor_tag", a}, {"case_summary", "Rota"}});
      EXPECT_EQ(refused.status, 409) << road << a << " " << b;
      EXPECT_THAT(refused.detail(), testing::StartsWith("A case needs two people")) << road << a << " " << b;
    }
  }
  EXPECT_EQ(folder_state(), before) << "nothing written for a refused case";

  const auto open_case = [&] {
    return json::text(service
                          .post("/mediate/session/create",
                                {{"stakeholder_a", "ann"}, {"stakeholder_b", "bob"}, {"case_summary", "Rota"}})
                          .json(),
                      "session_id");
  };
  const std::string joined = open_case();
  // The invited party finds the invitation in every spelling of the name, and each one that is listed joins.
  for (const char* spelled : {"bob", "BOB", "\uff42\uff4f\uff42"}) {
    const Json invitations = service.get("/mediate/pending/" + in_address(spelled)).json()["invitations"];
    ASSERT_EQ(invitations.size(), 1) << spelled;
    EXPECT_EQ(invitations[0]["id"], joined) << spelled;
  }
  EXPECT_EQ(service.post("/mediate/session/" + joined + "/join", {{"contributor_tag", "BOB"}}).json()["ok"], true);
  const Json state = service.get("/mediate/session/" + joined + "?contributor_tag=Bob").json();
  EXPECT_EQ(state["participants"], Json({"ann", "bob"}));
  EXPECT_EQ(service.get("/mediate/pending/bob").json()["invitations"], Json::array());

  const std::string declined = open_case();
  EXPECT_EQ(service.post("/mediate/session/" + declined + "/decline", {{"contributor_tag", "Bob"}}).json()["ok"], true);
  EXPECT_EQ(service.post("/mediate/session/" + joined + "/abandon", {{"contributor_tag", "ANN"}}).json()["ok"], true);
  EXPECT_EQ(service.post("/mediate/session/" + open_case() + "/join", {{"contributor_tag", "ann"}}).detail(),
            "You were not invited to this session.");

  // An earlier build's group is no person's, whatever the spelling the pending list is asked in.
  test::keep_group_record("crew", {{"group_name", "crew"}, {"admin_tag", "cy"}, {"removed_members", Json::object()}});
  { const test::Graph earlier("crew"); }
  for (const char* spelled : {"crew", "CREW", "\uff23\uff52\uff45\uff57"}) {
    const test::WebReply refused = service.get("/mediate/pending/" + in_address(spelled));
    EXPECT_EQ(refused.status, 409) << spelled;
    EXPECT_EQ(refused.detail(), GROUPS_GRAPH) << spelled;
  }
}

TEST_F(Names, AGraphThatAPersonMadeStaysTheirsBesideAnEarlierGroupOfTheSameKey) {
  test::ScriptedProvider provider;
  provider.otherwise("OK");
  // Ann's graph as the first builds named it, with her marker, and a group "ann" of a build before this one.
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/Ann.db"}}).status, 200);
  files::replace(paths::data_folder() / "Ann_onboarded", "Ann");
  test::keep_group_record("ann", {{"group_name", "ann"}, {"admin_tag", "cy"}, {"removed_members", Json::object()}});
  { const test::Graph earlier("ann"); }
  const std::optional<std::string> record = files::read(paths::data_folder() / "ann_admin.json");

  for (const Json& asked : {Json{{"name", "Ann"}}, Json{{"name", "Ann"}, {"active_db", "~/.qrv-kg/Ann.db"}}}) {
    const test::WebReply opened = service.post("/session/create", asked);
    ASSERT_EQ(opened.status, 200) << opened.body;
    EXPECT_EQ(opened.json()["active_db"], "~/.qrv-kg/Ann.db");
  }
  const test::WebReply saved = service.post("/user/apikey/save", {{"owner", "Ann"}, {"api_key", "AIza-ann"}});
  ASSERT_EQ(saved.json()["ok"], true) << saved.body;
  EXPECT_TRUE(fs::exists(paths::data_folder() / "Ann_apikey.json"));
  EXPECT_FALSE(fs::exists(paths::data_folder() / "ann_apikey.json"));
  // Another spelling made no graph there, and reaches the group's files no more than before.
  const test::WebReply other = service.post("/session/create", {{"name", "ANN"}});
  EXPECT_EQ(other.status, 409);
  EXPECT_EQ(other.detail(), GROUPS_GRAPH);
  EXPECT_EQ(files::read(paths::data_folder() / "ann_admin.json"), record);
}

TEST_F(Names, AMediationRefusesAPartyWhoseNameReachesAnothersEarlierFilesAndSaysSo) {
  test::sandbox().configure("OPERATOR_MODE", true);
  // A name that the earlier fold made into the file name of José's graph and key.
  const std::string jose = paths::safe_name("Jos\u00e9");
  const std::string tag = "Jos--" + jose.substr(5);
  const auto open_case = [&](std::string_view road) {
    const std::string target = fmt::format("/mediate/{}session/create", road);
    return service.post(
        target,
        {{"stakeholder_a", "ann"}, {"stakeholder_b", tag}, {"contributor_tag", "ann"}, {"case_summary", "Rota"}});
  };
  // A case opened while nothing of José's lay in the data folder.
  const std::string id = json::text(open_case("").json(), "session_id");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(service.post("/session/create", {{"active_db", "~/.qrv-kg/" + jose + ".db"}}).status, 200);
  files::replace(paths::data_folder() / (jose + "_onboarded"), "Jos\u00e9");
  save_owner_key(PersonName::read("Jos\u00e9"), {.api_key = "AIza-jose"});

  for (const char* road : {"", "async/"}) {
    const test::WebReply refused = open_case(road);
    EXPECT_EQ(refused.status, 409) << road;
    EXPECT_THAT(refused.detail(), HasSubstr("the files that 'Jos\u00e9' made before")) << road;
  }
  EXPECT_EQ(test::Graph("org").count("(:MediationSession)"), 1) << "nothing kept";
  // The case opened before names the party so still, but the name reaches José's files now, on every road.
  for (const char* action :
       {"join", "decline", "abandon", "intake", "turn", "objection", "phase-confirm", "set-maxim", "ratify"}) {
    const test::WebReply refused =
        service.post(fmt::format("/mediate/session/{}/{}", id, action),
                     {{"contributor_tag", tag}, {"message", "Hi"}, {"objection", "No"}, {"maxim", "x"}});
    EXPECT_EQ(refused.status, 409) << action;
    EXPECT_THAT(refused.detail(), HasSubstr("'Jos\u00e9' made before")) << action;
  }
}

}  // namespace
}  // namespace orrivane
