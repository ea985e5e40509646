#include "support/paths.h"

#include <set>

#include <gmock/gmock.h>

namespace orrivane {
namespace {

TEST(Paths, SafeNamesKeepTheFilesOfPlainNamesAndKeepOtherScriptsApart) {
  // Names made of printable ASCII keep the files that they always had.
  for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
           {"Garden Coop", "Garden_Coop"}, {"a.b-c", "a_b_c"}, {"ann", "ann"}, {"x/y\\z", "x_y_z"}, {"", ""}}) {
    EXPECT_EQ(paths::safe_name(name), file) << name;
  }
  // Every other name keeps its cleaned form, then a digest of the name as given.
  const std::vector<std::string> others{"سارة", "محمد", "李明", "王芳", "Σοφία", "Ирина", "שרה", "José", "Jose\x01"};
  std::set<std::string> files;
  for (const std::string& name : others) {
    const std::string file = paths::safe_name(name);
    EXPECT_THAT(file, testing::MatchesRegex("[A-Za-z0-9_]+_[0-9a-f]{12}")) << name;
    EXPECT_EQ(paths::safe_name(file), file) << name;
    files.insert(file);
  }
  EXPECT_EQ(files.size(), others.size());
  EXPECT_TRUE(paths::safe_name("José").starts_with("Jos__"));
}

}  // namespace
}  // namespace orrivane
