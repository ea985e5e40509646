#include <chrono>
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "api/core/owner_keys.h"
#include "api/core/side_files.h"
#include "engine/moral_test/calibration.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/organisation/precedents.h"
#include "support/files.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/service.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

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

TEST_F(Names, BlanksOfEveryScriptAreBlanksAndAMemberIsOneWhateverTheyAre) {
  for (const char* tag : {"ann", "ann\u00a0", "ann ", "\u3000ann\t"}) {
    const test::WebReply opened = open_member(tag);
    ASSERT_EQ(opened.status, 200) << tag;
    EXPECT_EQ(opened.json()["contributor_tag"], "ann");
  }
  save_owner_key(PersonName::read("Ann"), {.api_key = "AIza-ann"});
  for (const char* owner : {"ann", "ANN", "\uff41\uff4e\uff4e"}) EXPECT_EQ(load_owner_key(PersonName::read(owner)).api_key, "AIza-ann");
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
    EXPECT_THAT(load_org_precedents(PersonName::read(member)), HasSubstr(member[0] == 'B' ? "Bo's rule" : "Cy's rule")) << member;
  }
  // What two names shared before, under a name with no letter, nobody reaches now.
  EXPECT_EQ(open_member("!!!").status, 400);
  EXPECT_EQ(files::read(paths::data_folder() / "____apikey.json"), R"({"api_key": "AIza-nameless"})");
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
  EXPECT_THAT(service.get("/mediate/pending/" + tag).json()["invitations"], testing::SizeIs(1)) << "nothing kept";
  ASSERT_EQ(service.post(fmt::format("/mediate/session/{}/join", id), {{"contributor_tag", tag}}).status, 200);
  for (const char* action : {"intake", "turn", "objection", "ratify"}) {
    const test::WebReply refused = service.post(fmt::format("/mediate/session/{}/{}", id, action),
                                                {{"contributor_tag", tag}, {"message", "Hi"}, {"objection", "No"}});
    EXPECT_EQ(refused.status, 409) << action;
    EXPECT_THAT(refused.detail(), HasSubstr("'Jos\u00e9' made before")) << action;
  }
}

}  // namespace
}  // namespace orrivane
