#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/organisation/person_name.h"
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

/// The owner's file, directly in the data folder: their name's file, which lies beside their graph.
Path _apikey_sidecar_path(const PersonName& owner);

/// The file of the key that pays for a session: its member's on the organisation track, else the one beside its
/// graph.
Path session_key_file(const OrrivaneSession& session);

/// Empty when there is no file or it isn't JSON; a key that can't be unsealed is no key. Throws when the file is there
/// and can't be read.
OwnerKey load_owner_key(const PersonName& owner);
OwnerKey load_session_key(const OrrivaneSession& session);

/// Whether `save_owner_key` has anything to seal with.
bool can_save_keys();
/// Throws when it can't be written. A key is never written unsealed.
void save_owner_key(const PersonName& owner, const OwnerKey& key);

/// Whether the operator's account pays for people who have no key.
bool operator_mode();
/// Whether this is one person's installation, with nobody behind the demo allowance.
bool _single_user_no_deployer();
/// On such an installation, what pays for a demo: the newest saved file, if it holds a key.
std::optional<OwnerKey> _single_user_fallback_apikey_data();

}  // namespace orrivane
