#include <map>
#include <set>

#include <gmock/gmock.h>

#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "engine/organisation/precedents.h"
#include "support/files.h"
#include "support/regex.h"
#include "support/text.h"
#include "tests/harness/graph.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

/// Spellings of one person each, one row per person: every row's spellings share their stem and their ids, and no two
/// rows share either.
const std::vector<std::vector<std::string>> PEOPLE{
    {"ann", "Ann", "ANN", " ann ", "ann\u00a0", "\u3000ann\t", "\uff41\uff4e\uff4e", "a.n.n"},
    {"Ann Lee", "ann-lee", "ann_lee", "annlee", "ann\u00a0lee", "ann\u3000lee", "ANN\tLEE"},
    {"Jos\u00e9", "jos\u00e9", "Jose\u0301", "JOS\u00c9"},
    {"Jose", "jose"},
    {"Jos__24c2ab65b7ad"},
    {"\ufb01ona", "fiona", "FIONA"},
    {"stra\u00dfe", "strasse", "STRASSE"},
    {"ali", "ALI"},
    {"al\u0131"},
    {"\u0130lker"},
    {"ilker", "ILKER"},
    {"../ann2", "ann2"},
    {"an extremely long name of thirty", "An Extremely Long Name Of Thirty"},
    {"an extremely long name of thirtyone"},
    {"\u4e2d\u6587\u540d"},
    {"\u4e2d\u6587"},
    {"x_0123456789ab"},
};

TEST(PersonNames, OneKeyHasOneStemAndOneIdAndTwoKeysNeverShareEither) {
  const Regex PLAIN_STEM("^[a-z0-9_]+$");
  std::map<std::string, std::size_t> stems;
  std::map<std::string, std::size_t> ids;
  for (std::size_t person = 0; person < PEOPLE.size(); ++person) {
    for (const std::string& spelling : PEOPLE[person]) {
      const std::string stem = person_stem(spelling);
      EXPECT_TRUE(PLAIN_STEM.found_in(stem)) << spelling << " gave " << stem;
      EXPECT_EQ(stems.try_emplace(stem, person).first->second, person) << spelling << " gave " << stem;
      const std::string id = member_id_part(spelling);
      EXPECT_EQ(ids.try_emplace(id, person).first->second, person) << spelling << " gave " << id;
      EXPECT_LE(text::length(id), 29U) << spelling;
    }
  }
  EXPECT_EQ(stems.size(), PEOPLE.size());
  EXPECT_EQ(ids.size(), PEOPLE.size());
  EXPECT_EQ(person_stem("Ann Lee"), "annlee");
  EXPECT_EQ(person_name("\u3000ann\u00a0lee\t"), "ann lee");
}

TEST(PersonNames, ANameWithNoLetterOrDigitIsRefusedWithOneSentence) {
  for (const char* nameless :
       {"", " ", "\u00a0\u3000", "!!!", "???", "/", "_", "..", "//", "/_", "-", "\u2014", "\u0301"}) {
    const std::optional<std::string> why = nameless_refusal(nameless);
    ASSERT_TRUE(why) << nameless;
    EXPECT_THAT(*why, HasSubstr("letter or digit")) << nameless;
    EXPECT_THROW(person_stem(nameless), NamelessName) << nameless;
    EXPECT_THROW(PersonName::read(nameless), NamelessName) << nameless;
  }
  for (const char* name : {"a", "7", "\u4e2d", "\u0661", "ann!"}) EXPECT_FALSE(nameless_refusal(name)) << name;
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "____apikey.json"));
}

/// A data folder as the build before this one wrote it: each file under the name as typed, made safe.
void write_as_before(std::string_view typed, std::string_view suffix, std::string_view content) {
  files::create_folders(paths::data_folder());
  files::replace(paths::data_folder() / (paths::safe_name(typed) + std::string(suffix)), content);
}

TEST(PersonNames, FilesKeptBeforeAreTheirMakersAndNoOtherKeysReachesThem) {
  write_as_before("Ann Lee", ".db", "ann lee's graph");
  write_as_before("Ann Lee", "_onboarded", "Ann Lee");
  write_as_before("Ann Lee", "_apikey.json", R"({"api_key": "sk-ann"})");
  write_as_before("Jos\u00e9", ".db", "jose's graph");
  write_as_before("Jos\u00e9", "_onboarded", "Jos\u00e9");
  write_as_before("Jos\u00e9", "_apikey.json", R"({"api_key": "sk-jose"})");
  // A member with no graph: only the key file, whose name holds a digest of the name.
  write_as_before("\uff41\uff4e\uff4e", "_apikey.json", R"({"api_key": "sk-wide"})");

  const auto file_of = [](std::string_view name, std::string_view suffix) {
    return PersonName::read(name).file(suffix).filename().string();
  };
  EXPECT_EQ(file_of("Ann Lee", ".db"), "Ann_Lee.db");
  EXPECT_EQ(file_of("Ann-Lee", "_apikey.json"), "Ann_Lee_apikey.json");
  EXPECT_EQ(file_of("Jos\u00e9", ".db"), paths::safe_name("Jos\u00e9") + ".db");
  EXPECT_EQ(file_of("Jos\u00e9", "_apikey.json"), paths::safe_name("Jos\u00e9") + "_apikey.json");
  EXPECT_EQ(file_of("\uff41\uff4e\uff4e", "_apikey.json"), paths::safe_name("\uff41\uff4e\uff4e") + "_apikey.json");
  // Nothing kept under the earlier fold of this spelling: the key's own file, which is not there yet.
  EXPECT_EQ(file_of("Jose\u0301", ".db"), person_stem("Jos\u00e9") + ".db");
  EXPECT_EQ(file_of("ann", "_apikey.json"), "ann_apikey.json");

  // The earlier file of José's name, typed as it is spelled, is José's: the other name is refused, saying whose.
  try {
    PersonName::read(paths::safe_name("Jos\u00e9")).file("_apikey.json");
    ADD_FAILURE() << "another key reached José's key";
  } catch (const NameTaken& taken) {
    EXPECT_THAT(taken.what(), HasSubstr("'Jos\u00e9' made before"));
  }
  EXPECT_THROW(PersonName::read(paths::safe_name("Jos\u00e9")), NameTaken);
  // Where nothing names the maker, a stem that a name of another script could have made goes to nobody else.
  EXPECT_THROW(PersonName::read(paths::safe_name("\uff41\uff4e\uff4e")).file("_apikey.json"), NameTaken);
  // Nor is the name typed said to be their maker: the stem that it spells is the name itself.
  try {
    PersonName::read(paths::safe_name("\uff41\uff4e\uff4e"));
  } catch (const NameTaken& taken) {
    EXPECT_STREQ(taken.what(), "That name would reach files that another name made before: give another name.");
  }
  EXPECT_NO_THROW(PersonName::read("Ann Lee"));

  // A graph that a name of plain ASCII made before under the very fold of another script's name stays its maker's.
  const std::string zoe = paths::safe_name("Zo\u00eb");
  write_as_before(zoe, ".db", "the graph of the name typed as it is spelled");
  write_as_before(zoe, "_onboarded", zoe);
  EXPECT_EQ(file_of(zoe, ".db"), zoe + ".db");
  EXPECT_THROW(PersonName::read("Zo\u00eb").file(".db"), NameTaken);

  // Once the stem has a file, it is the one: the earlier one is never taken over it.
  files::replace(paths::data_folder() / "annlee.db", "new graph");
  EXPECT_EQ(file_of("Ann Lee", ".db"), "annlee.db");
}

TEST(PersonNames, AKeyThatBeginsAsTheDemonstrationsFilesDoFindsTheFilesItsKeyMadeBefore) {
  // Before a key's stem was kept apart from the demonstrations', "Demoéfoo" kept her graph and key under her key's
  // own stem, and her first session marked it hers.
  const std::string before = key_stem("Demo\u00e9foo");
  ASSERT_EQ(before.substr(0, 9), "demo_foo_");
  for (const auto& [suffix, content] : {std::pair(".db", "her graph"), std::pair("_onboarded", "Demo\u00e9foo"),
                                        std::pair("_apikey.json", R"({"api_key": "sk-her"})")}) {
    files::replace(paths::data_folder() / (before + suffix), content);
  }
  for (const char* spelled : {"Demo\u00e9foo", "DEMO\u00c9FOO", "Demoe\u0301foo"}) {
    const PersonName her = PersonName::read(spelled);
    EXPECT_EQ(her.graph().filename().string(), before + ".db") << spelled;
    EXPECT_EQ(her.file("_apikey.json").filename().string(), before + "_apikey.json") << spelled;
  }
  // A stem of a demonstration's kind that no first session marked is still nobody's.
  const std::string unmarked = key_stem("Demo\u00e9bar");
  files::replace(paths::data_folder() / (unmarked + ".db"), "");
  EXPECT_EQ(PersonName::read("Demo\u00e9bar").graph().filename().string(), person_stem("Demo\u00e9bar") + ".db");
}

TEST(PersonNames, APersonNeverReachesAGroupsFilesThroughAnEarlierSpellingOfTheirName) {
  // A group as the service names it now, and one made before its files were named apart from a person's.
  const std::string board = GroupName::read("Board").stem();
  files::replace(paths::data_folder() / (board + ".db"), "the group's graph");
  save_group_admin(GroupName::read("Board"), {{"group_name", board}});
  files::replace(paths::data_folder() / (board + "_apikey.json"), R"({"api_key": "sk-group"})");
  write_as_before("Crew", ".db", "the earlier group's graph");
  test::keep_group_record("Crew", {{"group_name", "Crew"}});
  write_as_before("Crew", "_apikey.json", R"({"api_key": "sk-crew"})");

  for (const std::string& typed : {board, std::string("Crew")}) {
    const PersonName person = PersonName::read(typed);
    for (const std::string_view suffix : {".db", "_apikey.json", "_precedents.md"}) {
      EXPECT_EQ(person.file(suffix).filename(), person_stem(typed) + std::string(suffix)) << typed;
    }
    EXPECT_THAT(person.all_files(), IsEmpty()) << typed;
  }
}

TEST(PersonNames, APrecedentLogKeptBeforeIsReadAndMovesToTheKeysOwnFile) {
  files::create_folders(paths::data_folder());
  files::replace(paths::data_folder() / "Ann_Lee_precedents.md", "\n## 2025-01-01 10:00\n**Rule tested:** old\n");
  EXPECT_THAT(load_org_precedents(PersonName::read("Ann Lee")), HasSubstr("old"));
  EXPECT_EQ(_org_precedent_path(PersonName::read("ann-lee")).filename(), "annlee_precedents.md");
  append_org_precedent(PersonName::read("Ann Lee"), "new", "Ann Lee", "COEXISTS", "Every agent keeps a path.");
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder() / "Ann_Lee_precedents.md"));
  const std::string log = load_org_precedents(PersonName::read("ANN LEE"));
  EXPECT_THAT(log, HasSubstr("last 2 verdict(s)"));
  EXPECT_LT(log.find("old"), log.find("new"));
  // Names that shared one log before, and have no letter, now have none.
  EXPECT_THROW(PersonName::read(".."), NamelessName);
}

TEST(Names, OneByteLimitHoldsForEveryNameAndEveryFileThatANameGivesFits) {
  // Two-byte and three-byte letters at each side of the limit; letters whose compatibility form is many letters.
  const std::vector<std::pair<std::string, bool>> names{
      {std::string(LONGEST_NAME, 'a'), true},
      {std::string(LONGEST_NAME + 1, 'a'), false},
      {text::repeat("\u00e9", LONGEST_NAME / 2), true},
      {text::repeat("\u00e9", LONGEST_NAME / 2 + 1), false},
      {text::repeat("\u4e2d", LONGEST_NAME / 3) + "ab", true},
      {text::repeat("\u4e2d", LONGEST_NAME / 3 + 1), false},
      {std::string(LONGEST_NAME - 2, 'a') + "\u00e9", true},
      {text::repeat("\ufdfa", LONGEST_NAME / 3), true},
      {text::repeat("\ufdfa", LONGEST_NAME / 3) + "abc", false},
  };
  for (const auto& [name, fits] : names) {
    if (!fits) {
      EXPECT_THROW(PersonName::read(name), NameTooLong) << name.size();
      EXPECT_THROW(GroupName::read(name), NameTooLong) << name.size();
      EXPECT_EQ(person_name_refusal(name), too_long_message());
      continue;
    }
    const PersonName person = PersonName::read(name);
    const GroupName group = GroupName::read(name);
    EXPECT_LE(person.stem().size(), LONGEST_STEM) << name.size();
    EXPECT_LE(group.stem().size(), LONGEST_STEM) << name.size();
    for (const std::string_view suffix : NAMED_FILE_SUFFIXES) {
      for (const std::string& stem : person.stems()) EXPECT_LE(stem.size() + suffix.size(), NAME_MAX) << stem;
      EXPECT_LE(group.stem().size() + suffix.size(), NAME_MAX);
    }
  }
  EXPECT_THAT(too_long_message(), HasSubstr("at most 200 bytes"));
}

/// Spellings of one group each, one row per group: a row's spellings share their stem, and no two rows share one.
const std::vector<std::vector<std::string>> GROUPS{
    {"Choir", "choir", "CHOIR", "\uff23\uff48\uff4f\uff49\uff52", " choir\u00a0"},
    {"Caf\u00e9", "Cafe\u0301", "CAF\u00c9"},
    {"\ufb01sh", "fish"},
    {"Club!", "Club?", "club"},
    {"Crew"},
    {"Crew Group", "crewgroup"},
    {"x-Group"},
};

TEST(GroupNames, NamesOfOneKeyAreOneGroupAndNoNameSpellsAnotherGroupsStem) {
  std::map<std::string, std::size_t> stems;
  for (std::size_t group = 0; group < GROUPS.size(); ++group) {
    for (const std::string& spelling : GROUPS[group]) {
      const GroupName name = GroupName::read(spelling);
      EXPECT_TRUE(is_group_stem(name.stem())) << spelling << " gave " << name.stem();
      EXPECT_EQ(stems.try_emplace(name.stem(), group).first->second, group) << spelling << " gave " << name.stem();
      EXPECT_EQ(GroupName::find(spelling).stem(), name.stem()) << spelling;
      EXPECT_NE(name.stem(), PersonName::read(spelling).stem());
    }
  }
  EXPECT_EQ(stems.size(), GROUPS.size());
  EXPECT_THROW(GroupName::read("\u0301\u0301"), NamelessName);
  // A name spelled as a group's stem in any case or width, made now or by an earlier build, is how the roads find
  // that group.
  for (const char* spelled : {"crew.group", "Crew.group", "CREW.GROUP", "\uff58\uff0e\uff27\uff52\uff4f\uff55\uff50",
                              "x.group", "Jos__0123456789ab.group"}) {
    EXPECT_THROW(GroupName::read(spelled), NamelessName) << spelled;
  }
}

TEST(GroupNames, AGroupOfAnEarlierBuildIsFoundByTheNameItsRecordHoldsAndByNoOther) {
  // As the build before named a group, under the name made safe with the group's end; and one from before that.
  test::keep_group_record("Club_.group", {{"group_name", "Club_.group"}, {"display_name", "Club!"}});
  test::keep_group_record("Team_A_", {{"group_name", "Team_A_"}});

  EXPECT_EQ(GroupName::find("Club!").stem(), "Club_.group");
  EXPECT_EQ(GroupName::read("Club!").stem(), "Club_.group");
  EXPECT_EQ(GroupName::find("Club_.group").stem(), "Club_.group");  // as every answer named it
  EXPECT_EQ(GroupName::find("Team_A_").stem(), "Team_A_");
  // A name that only folds onto theirs reaches neither, and would make no second group of one key.
  EXPECT_EQ(GroupName::find("Club?").stem(), group_stem("Club?"));
  EXPECT_EQ(GroupName::read("Club?").earlier_group_alike(), "Club!");
  EXPECT_EQ(GroupName::find("Team A!").stem(), group_stem("Team A!"));
  EXPECT_EQ(GroupName::read("Team A!").earlier_group_alike(), "Team_A_");
  EXPECT_FALSE(GroupName::read("Choir").earlier_group_alike());

  // A group's stem, as the pages send it, is that group's, though a typed name of another group folds like it.
  save_group_admin(GroupName::read("Crew"), {{"group_name", group_stem("Crew")}});
  save_group_admin(GroupName::read("Crew Group"), {{"group_name", group_stem("Crew Group")}});
  EXPECT_EQ(GroupName::find(group_stem("Crew")).stem(), group_stem("Crew"));
  EXPECT_EQ(GroupName::find("Crew.Group").stem(), group_stem("Crew"));
  EXPECT_EQ(GroupName::find("Crew Group").stem(), group_stem("Crew Group"));

  // Once a group of this build holds the key, the name finds that one.
  save_group_admin(GroupName::read("club"), {{"group_name", group_stem("club")}, {"display_name", "club"}});
  EXPECT_EQ(GroupName::find("Club?").stem(), "club.group");
}

}  // namespace
}  // namespace orrivane
