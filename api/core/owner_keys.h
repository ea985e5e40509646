#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/session.h"
#include "support/paths.h"

/// The provider keys that people have saved, one file per owner, sealed under `ORRIVANE_STORAGE_KEY`.
namespace orrivane {

/// An empty model means the provider's default.
struct OwnerKey {
  std::string api_key;
  std::string claude_model;
  std::string openai_model;
  std::string deepseek_model;
};

/// Whose key pays for a session: the member's on the organisation track, else the graph's.
std::string _owner_name(const OrrivaneSession& session);

/// Whatever the owner's name holds, the file lies directly in the data folder: beside the graph that the owner names,
/// else the owner's `person_file`. Throws `NamelessName` or `NameTaken` for an owner whose name can have none.
Path _apikey_sidecar_path(std::string_view owner);

/// Empty when there is no file or it isn't JSON; a key that can't be unsealed is no key. Throws when the file is there
/// and can't be read.
OwnerKey load_owner_key(std::string_view owner);
inline std::string _load_owner_api_key(std::string_view owner) { return load_owner_key(owner).api_key; }

/// Whether `save_owner_key` has anything to seal with.
bool can_save_keys();
/// Throws when it can't be written. A key is never written unsealed.
void save_owner_key(std::string_view owner, const OwnerKey& key);

/// Whether the operator's account pays for people who have no key.
bool operator_mode();
/// Whether this is one person's installation, with nobody behind the demo allowance.
bool _single_user_no_deployer();
/// On such an installation, what pays for a demo: the newest saved file, if it holds a key.
std::optional<OwnerKey> _single_user_fallback_apikey_data();

}  // namespace orrivane
