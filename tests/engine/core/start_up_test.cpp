#include "engine/start_up.h"

#include <cstdio>

#include <gmock/gmock.h>

#include "engine/core/briefing_templates.h"
#include "engine/core/ids.h"
#include "engine/core/proximity.h"
#include "engine/core/settings.h"
#include "engine/organisation/group_admin.h"
#include "support/config.h"
#include "support/files.h"
#include "tests/harness/graph.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;
using testing::ThrowsMessage;

TEST(StartUpDeathTest, AMissingSettingEndsTheProcessBeforeTheModelLoads) {
  test::sandbox().configure("PHYSICS_ECHO", std::nullopt);
  const auto start = [] {
    std::atexit([] { std::fputs(test::printed().c_str(), stderr); });
    initialize_engine();
  };
  EXPECT_EXIT(start(), testing::ExitedWithCode(1),
              "^\n.CRITICAL. Configuration Error: PHYSICS_ECHO is missing[^\n]*\nCheck your orrivane_config file.\n$");
}

TEST(StartUp, AGraphIsNeverPlacedByTheWorkingFolder) {
  for (const char* path : {"", "org.db", "~org.db"}) {
    test::sandbox().configure("KUZU_DB_ORG", path);
    EXPECT_THAT(engine_settings, ThrowsMessage<ConfigError>(HasSubstr("KUZU_DB_ORG in "))) << path;
  }
  test::sandbox().configure("KUZU_DB_ORG", "/srv/org.db");
  EXPECT_EQ(engine_settings().kuzu_db_org, "/srv/org.db");
}

TEST(StartUp, AnnouncesTheStandInAndGuardsDeletedGroups) {
  initialize_engine();
  EXPECT_THAT(test::printed(), MatchesRegex("Loading Embedding Engine .*by wording only.\n"));
  test::keep_group_record("acme", {{"status", "deleted"}});
  EXPECT_THROW(get_driver(paths::data_folder() / "acme.db"), GraphError);
}

TEST(StartUp, ADamagedModelStopsItAndIsNeverTakenForAnAnswer) {
  files::replace(paths::cache_folder() / "all-MiniLM-L6-v2/model.safetensors", "junk");
  EXPECT_THROW(initialize_engine(), EmbeddingError);
  EXPECT_THROW(get_proximity_ranking("care", {}), EmbeddingError);
  EXPECT_EQ(get_embedding("care"), Embedding(EMBEDDING_SIZE));
  EXPECT_THAT(test::printed(), HasSubstr("[VECTOR ERROR]: The embedding model in "));
}

TEST(PromptTemplates, AFileReplacesTheBuiltInTextLessItsComments) {
  const Path path = test::sandbox().home() / "prompt.md";
  const Prompt built_in("built_in", "built in");
  EXPECT_EQ(load_prompt_template(path, built_in), "built in");
  EXPECT_EQ(load_prompt_template(path.parent_path(), built_in), "built in");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"# Title\r\n\r\nAsk.\r\n\r\n  # kept\r\n## gone\r\n{slot}\r\n", "Ask.\n\n  # kept\n{slot}"},
      {"# only a comment", ""},
      {"caf\xe9", "built in"},
  };
  for (const auto& [content, expected] : cases) {
    files::replace(path, content);
    EXPECT_EQ(load_prompt_template(path, built_in), expected);
  }
}

TEST(NodeIds, AnUnusableIdIsReplaced) {
  EXPECT_EQ(sanitize_node_id(" LEAF_1 "), "LEAF_1");
  EXPECT_EQ(sanitize_node_id(" None "), "None");
  EXPECT_EQ(sanitize_node_id(12), "12");
  for (const Json& unusable : Json::array({nullptr, "", " ", "None", "null", 0})) {
    EXPECT_THAT(sanitize_node_id(unusable), MatchesRegex("NODE_[0-9a-f]{12}"));
  }
  EXPECT_THAT(test::printed(), StartsWith("[ID SANITIZER]: Invalid ID 'None' replaced with NODE_"));
}

}  // namespace
}  // namespace orrivane
