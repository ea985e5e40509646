/*
 * Checks a group's admin record on disk: what a load gives for an absent, saved or damaged file,
 * how updates from several threads combine, and how a group secret is hashed.
 */
#include "engine/organisation/group_admin.h"

#include <thread>

#include <gmock/gmock.h>

#include "engine/organisation/person_name.h"
#include "support/files.h"

namespace orrivane {
namespace {

TEST(GroupAdmin, KeepsItsFileFormAndReadsGarbageAsNoGroup) {
  const Path path = paths::data_folder() / "cafe2.group_admin.json";
  EXPECT_EQ(load_group_admin(GroupName::read("Cafe 2.")), Json::object());
  EXPECT_FALSE(std::filesystem::exists(paths::data_folder()));

  // The keys are out of alphabetical order and the tag is not ASCII, so the exact text below pins
  // insertion order and escaping: 😀 becomes the surrogate pair d83d de00.
  const Json record{{"group_name", "z"}, {"admin_tag", "é😀"}, {"removed_members", Json::object()}};
  save_group_admin(GroupName::read("Cafe 2."), record);
  EXPECT_EQ(files::read(path),
            "{\n  \"group_name\": \"z\",\n  \"admin_tag\": \"\\u00e9\\ud83d\\ude00\",\n  \"removed_members\": {}\n}");
  EXPECT_EQ(load_group_admin(GroupName::read("Cafe 2.")), record);

  for (const char* garbage : {"[]", "null", "{", ""}) {
    files::replace(path, garbage);
    EXPECT_EQ(load_group_admin(GroupName::read("Cafe 2.")), Json::object()) << garbage;
  }
  // Unlike the empty list above, a filled list or a byte that is not UTF-8 throws, so it cannot
  // pass for an absent group.
  for (const char* unreadable : {"\xFF", "[1]"}) {
    files::replace(path, unreadable);
    EXPECT_ANY_THROW(load_group_admin(GroupName::read("Cafe 2."))) << unreadable;
  }
}

TEST(GroupAdmin, ConcurrentUpdatesLoseNothing) {
  {
    // The threads join as this block ends, so the load below sees all 12 updates.
    std::vector<std::jthread> requests;
    for (int member = 0; member < 12; ++member) {
      requests.emplace_back([member] {
        update_group_admin(GroupName::read("club"),
                           [&](Json& record) { record["removed_members"][std::to_string(member)] = true; });
      });
    }
  }
  EXPECT_EQ(load_group_admin(GroupName::read("club"))["removed_members"].size(), 12);
}

TEST(GroupAdmin, HashesTheSaltAndThenTheSecret) {
  // This is the SHA-256 of "abc": the salt, passed second, goes before the secret "c".
  EXPECT_EQ(hash_group_secret("c", "ab"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
}

}  // namespace
}  // namespace orrivane
