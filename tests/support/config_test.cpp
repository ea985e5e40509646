/*
 * Checks how settings are read from a file and the environment, and how the file helpers replace
 * and lock what they are given. The settings tests change the sandbox or remove the `.config`
 * folder first and then read through `orrivane_config()`, or give text straight to
 * `Config::parse`. The file tests work on real folders and links under `paths::home()`. For the
 * locks, `waits` holds one path and lets a second thread try another, so that two spellings can be
 * told to share a lock or not.
 */
#include "support/config.h"

#include <future>

#include <gmock/gmock.h>

#include "support/files.h"
#include "tests/harness/sandbox.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::ThrowsMessage;

TEST(Config, AFirstStartWritesAPrivateFileThatWorksAsItStands) {
  // With the folder gone, `orrivane_config()` has no file to read and must write one before it can
  // answer.
  fs::remove_all(paths::home() / ".config");
  test::sandbox().set_environment("OPENAI_API_KEY", "sk-secret");

  const Config config = orrivane_config();

  EXPECT_EQ(config.text("DEPLOYER_PROVIDER"), "openai");
  EXPECT_EQ(config.integer("E1_MAX_EXCHANGES"), 11);
  EXPECT_EQ(config.text("ORRIVANE_STORAGE_KEY").value().size(), 64);
  // The first file does mention this setting, as the next test shows, so a mention without a value
  // reads as no value, not as an empty text.
  EXPECT_EQ(config.text("TAVILY_API_KEY"), std::nullopt);
  EXPECT_EQ(fs::status(orrivane_config_path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The provider's key was given through the environment alone and must not be copied to disk.
  EXPECT_THAT(files::read(orrivane_config_path()).value(), Not(HasSubstr("sk-secret")));
}

TEST(Config, TheFirstFileShowsEverySettingThatIsRead) {
  fs::remove_all(paths::home() / ".config");
  orrivane_config();
  const std::string written = files::read(orrivane_config_path()).value();
  for (const std::string_view setting : {"DEPLOYER_PROVIDER",
                                         "GEMINI_API_KEY",
                                         "CLAUDE_API",
                                         "OPENAI_API_KEY",
                                         "DEEPSEEK_API_KEY",
                                         "CLAUDE_MODEL",
                                         "OPENAI_MODEL",
                                         "DEEPSEEK_MODEL",
                                         "VERTEX_PROJECT",
                                         "VERTEX_LOCATION",
                                         "VERTEX_ACCESS_TOKEN",
                                         "GEMINI_BASE_URL",
                                         "VERTEX_BASE_URL",
                                         "ANTHROPIC_BASE_URL",
                                         "OPENAI_BASE_URL",
                                         "DEEPSEEK_BASE_URL",
                                         "TAVILY_API_KEY",
                                         "TAVILY_BASE_URL",
                                         "SINGLE_USER_MODE",
                                         "OPERATOR_MODE",
                                         "OPERATOR_TOKEN",
                                         "INDIVIDUAL_NAME",
                                         "DEMO_CALL_CAP_PER_KEY",
                                         "DEMO_CALL_CAP_PER_DAY",
                                         "ORRIVANE_STORAGE_KEY",
                                         "E1_MAX_EXCHANGES",
                                         "EMBEDDING_MODEL_DIR",
                                         "WRITING_ASSISTANT_NAME",
                                         "WRITING_ASSISTANT_URL",
                                         "ORRIVANE_DEBUG",
                                         "PHYSICS_ECHO"}) {
    // The name must be followed by " = " somewhere in the text, so a line that is commented out
    // counts too, while a longer name that merely begins with the setting does not.
    EXPECT_THAT(written, HasSubstr(fmt::format("{} = ", setting)));
  }
}

TEST(Config, ASettingOfTheWrongKindIsRefusedWhenTheFileIsRead) {
  // Read only when a request needs them, these would otherwise fail every request, or quietly every model call.
  for (const auto& [setting, value] : std::vector<std::pair<std::string, Json>>{{"DEPLOYER_PROVIDER", 3},
                                                                                {"OPERATOR_MODE", 1},
                                                                                {"SINGLE_USER_MODE", "yes"},
                                                                                {"DEMO_CALL_CAP_PER_KEY", "60"}}) {
    test::sandbox().configure(setting, value);
    EXPECT_THAT(orrivane_config, ThrowsMessage<ConfigError>(HasSubstr(setting))) << setting;
    // The wrong value is taken back before the next round, so that each error can name only the
    // setting of its own round; the read after the loop shows that nothing wrong is left behind.
    test::sandbox().configure(setting, std::nullopt);
  }
  EXPECT_NO_THROW(orrivane_config());
}

TEST(Config, ErrorsNameThePlaceAndNeverTheValue) {
  // The second value has no quotes, so parsing stops there. The message gives the line and not
  // even the first letters of the key.
  EXPECT_THAT([] { Config::parse("A = 1\nKEY = sk-secret", "file"); },
              ThrowsMessage<ConfigError>(AllOf(HasSubstr("line 2"), Not(HasSubstr("sk")))));
  // 'no' is well-formed text, so the complaint is about its kind; the message names the setting
  // without quoting what it holds.
  EXPECT_THAT([] { Config::parse("DEBUG = 'no'", "file").flag("DEBUG"); },
              ThrowsMessage<ConfigError>("DEBUG in orrivane_config must be true or false"));
  test::sandbox().set_environment("ORRIVANE_CONFIG", "~/elsewhere.toml");
  // A file that the environment names is not created when it is absent, unlike the default one: a
  // mistyped path is reported and does not turn into a fresh configuration.
  EXPECT_THAT(orrivane_config, ThrowsMessage<ConfigError>(HasSubstr("elsewhere.toml, which does not exist")));
}

TEST(Config, TheEnvironmentWinsOnlyWhereItMay) {
  const Config config = Config::parse("URL = 'file'\nEMPTY = ''", "file");
  test::sandbox().set_environment("URL", "environment");
  EXPECT_EQ(config.text("URL"), "file");
  EXPECT_EQ(config.overridable("URL"), "environment");
  EXPECT_EQ(config.text("EMPTY"), "");
  // `text` gives what the file holds, even when it is empty. `overridable` looks to the
  // environment first and takes an empty value for none, so EMPTY, which only the file sets, gives
  // "fallback".
  EXPECT_EQ(config.overridable("EMPTY", "fallback"), "fallback");
}

TEST(Files, AFailedReplacementLeavesTheOldContent) {
  const Path path = paths::home() / "new/folder/file";
  EXPECT_EQ(files::read(path), std::nullopt);
  files::replace(path, "old");
  // The folders on the way are made as needed, open to their owner alone.
  EXPECT_EQ(fs::status(paths::home() / "new").permissions(), fs::perms::owner_all);
  // The new content goes to a file with the suffix ".tmp" first. /dev/full can be opened but
  // refuses every write for lack of space, so with this link in place the write fails before the
  // old file is touched.
  fs::create_symlink("/dev/full", paths::with_suffix(path, ".tmp"));
  EXPECT_THROW(files::replace(path, "new"), std::system_error);
  EXPECT_EQ(files::read(path), "old");
  // Only a file that is not there reads as no value; a folder in its place is an error.
  EXPECT_THROW(files::read(path.parent_path()), std::system_error);
}

/// Whether another thread must wait for the lock of `path` while this one holds the lock of `held`, which `between`
/// may change in the meantime.
bool waits(
    const Path& held, const Path& path, const std::function<void()>& between = [] {}) {
  // The lock sits in an optional so that it can be released by hand. A future from `std::async`
  // waits in its destructor for its task, and that task may be waiting for this very lock, so
  // returning without the `reset()` would hang.
  std::optional<files::Lock> lock(std::in_place, held);
  between();
  auto taken = std::async(std::launch::async, [&] { const files::Lock other(path); });
  // A free lock has to be taken and given back within 50 milliseconds to count as not waiting.
  const bool waited = taken.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  lock.reset();
  return waited;
}

TEST(Files, OneLockHoldsAFileUnderEverySpellingOfItsPath) {
  const Path folder = paths::home() / "records";
  const Path file = folder / "a.md";
  fs::create_directories(folder / "inner");
  files::replace(file, "");
  fs::create_directory_symlink(folder, paths::home() / "linked");
  fs::create_symlink(file, folder / "link.md");
  for (const Path& spelling : {file, folder / "./a.md", folder / "inner/../a.md", paths::home() / "linked/a.md",
                               folder / "link.md", Path("~/records/a.md")}) {
    EXPECT_TRUE(waits(file, spelling)) << spelling;
    // Tried both ways round, since either spelling may be the one that was resolved first.
    EXPECT_TRUE(waits(spelling, file)) << spelling;
  }
  // A neighbour in the same folder stays free: the lock is on the file, not on its folder.
  EXPECT_FALSE(waits(file, folder / "b.md"));
  // A link that is made to lead elsewhere leads the lock there too.
  fs::remove(paths::home() / "linked");
  fs::create_directory_symlink(folder / "inner", paths::home() / "linked");
  EXPECT_FALSE(waits(file, paths::home() / "linked/a.md"));
  EXPECT_TRUE(waits(folder / "inner/a.md", paths::home() / "linked/a.md"));
  // A folder moved away, with a link left where it was, is locked where it went; so is one moved along with a folder
  // above it, the link left for that upper folder.
  const auto one_lock = [](const Path& one, const Path& other) { return waits(one, other) && waits(other, one); };
  // Afterwards the old path still leads to the files, but through a link, so a resolved path
  // remembered from before the move would be out of date.
  const auto move_leaving_link = [](const Path& from, const Path& to) {
    fs::rename(from, to);
    fs::create_directory_symlink(to, from);
  };
  move_leaving_link(folder, paths::home() / "moved");
  EXPECT_TRUE(one_lock(file, paths::home() / "moved/a.md"));
  const Path below = paths::home() / "upper/lower/a.md";
  files::replace(below, "");
  EXPECT_TRUE(waits(below, below));  // its folder's resolved path is kept from here
  move_leaving_link(paths::home() / "upper", paths::home() / "shifted");
  EXPECT_TRUE(one_lock(below, paths::home() / "shifted/lower/a.md"));
  // A file in a folder that is still to be made is the same file once the folder is there.
  const Path later = paths::home() / "later/a.md";
  // The first lock is taken while the folder does not exist and the second after `between` has
  // made it; both must come to the same file.
  EXPECT_TRUE(waits(later, later, [&] { fs::create_directories(later.parent_path()); }));
}

}  // namespace
}  // namespace orrivane
