/*
 * Finds, reads and writes the JSON files that hold owners' provider keys. A session leads to its
 * file through its member's tag or its graph's name. Saving seals the key behind a marker, and
 * reading looks for that marker to tell a sealed value from a plain one. A read with nothing
 * usable gives an `OwnerKey` with an empty `api_key`, which the demo fallback takes for no key.
 * The configuration flags decide who else may pay.
 */
#include "api/core/owner_keys.h"

#include <filesystem>

#include "engine/organisation/person_name.h"
#include "support/config.h"
#include "support/files.h"
#include "support/json_file.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::string_view KEY_FILE_SUFFIX = "_apikey.json";
constexpr std::string_view SEALED = "sealed:v1:";

std::string storage_key() { return orrivane_config().overridable("ORRIVANE_STORAGE_KEY"); }

/// A value without the marker is from before keys were sealed.
std::string unsealed(const std::string& stored) {
  if (!stored.starts_with(SEALED)) return stored;
  // When `unseal` gives nothing, the key becomes the empty string, while the models in the same
  // file are still used.
  return crypto::unseal(stored.substr(SEALED.size()), storage_key()).value_or("");
}

OwnerKey read_key_file(const Path& path) try {
  const Json record = json_file::read(path);
  return {.api_key = unsealed(json::text(record, "api_key")),
          .claude_model = json::text(record, "claude_model"),
          .openai_model = json::text(record, "openai_model"),
          .deepseek_model = json::text(record, "deepseek_model")};
} catch (const std::system_error& error) {
  // An owner whose name is too long for a file has no key file.
  if (error.code() != std::errc::filename_too_long) throw;
  return {};
}

}  // namespace

std::string _owner_name(const OrrivaneSession& session) {
  if (session.orrivane_mode == "organization" && !session.contributor_tag.empty()) return session.contributor_tag;
  // A graph file `garden.db` gives `garden`, and so the key file `garden_apikey.json`. Without a
  // graph the name is empty, and `session_key_file` uses `default_apikey.json`.
  return Path(session.active_db).stem();
}

Path _apikey_sidecar_path(const PersonName& owner) { return owner.file(KEY_FILE_SUFFIX); }

Path session_key_file(const OrrivaneSession& session) {
  if (session.orrivane_mode == "organization" && !session.contributor_tag.empty()) {
    return _apikey_sidecar_path(PersonName::read(session.contributor_tag));
  }
  // The graph's own file names it, whatever person's name it holds.
  return paths::data_folder() / (text::or_else(_owner_name(session), "default") + std::string(KEY_FILE_SUFFIX));
}

OwnerKey load_owner_key(const PersonName& owner) { return read_key_file(_apikey_sidecar_path(owner)); }

OwnerKey load_session_key(const OrrivaneSession& session) { return read_key_file(session_key_file(session)); }

bool can_save_keys() { return !storage_key().empty(); }

void save_owner_key(const PersonName& owner, const OwnerKey& key) {
  if (!can_save_keys()) throw ConfigError("ORRIVANE_STORAGE_KEY is not set");
  const Json record{{"api_key", std::string(SEALED) + crypto::seal(key.api_key, storage_key())},
                    {"claude_model", key.claude_model},
                    {"openai_model", key.openai_model},
                    {"deepseek_model", key.deepseek_model},
                    {"saved_at", clock::format_local(clock::ISO_8601)}};
  files::replace(_apikey_sidecar_path(owner), json::spaced(record));
}

bool operator_mode() { return orrivane_config().flag("OPERATOR_MODE").value_or(false); }

bool _single_user_no_deployer() {
  const Config config = orrivane_config();
  // Both flags must be set: an unset one equals neither true nor false here, whereas
  // `operator_mode` counts unset as off.
  return config.flag("SINGLE_USER_MODE") == true && config.flag("OPERATOR_MODE") == false;
}

std::optional<OwnerKey> _single_user_fallback_apikey_data() try {
  std::optional<std::filesystem::directory_entry> newest;
  for (const auto& entry : std::filesystem::directory_iterator(paths::data_folder())) {
    if (!entry.path().native().ends_with(KEY_FILE_SUFFIX)) continue;
    // Only the newest file is read afterwards, so if it holds no key, an older file that does hold
    // one is not tried.
    if (!newest || entry.last_write_time() > newest->last_write_time()) newest = entry;
  }
  const OwnerKey key = newest ? read_key_file(newest->path()) : OwnerKey{};
  if (key.api_key.empty()) return std::nullopt;
  return key;
} catch (const std::system_error&) {
  return std::nullopt;
}

}  // namespace orrivane
