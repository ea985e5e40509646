#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph_store/driver.h"
#include "support/vocabulary.h"

/// A mediation between two parties lives in one MediationSession node. Lists and maps are kept in its text columns
/// in the form "JSON:" + JSON. Every read-change-write of a session holds the connection's lock for its whole length,
/// never across a model call, so that writers on one session never lose each other's changes.
namespace orrivane {

/// The phases of a web session, in the order in which it moves through them. The last two close it; ABANDONED is
/// never reached by advancing.
enum class MediationPhase {
  PENDING,
  INTAKE,
  OPENING,
  EXPLORATION,
  REFRAME,
  BRIDGE_DIALOGUE,
  RATIFICATION,
  COMPLETE,
  ABANDONED
};
constexpr auto names_of(MediationPhase) {
  return std::array{"PENDING",         "INTAKE",       "OPENING",  "EXPLORATION", "REFRAME",
                    "BRIDGE_DIALOGUE", "RATIFICATION", "COMPLETE", "ABANDONED"};
}

/// The one-line objective of a phase, shown beside it; empty for any other text.
std::string_view phase_objective(std::string_view phase);

/// The clock of the layer: milliseconds since the epoch.
std::int64_t _med_now();

/// "MED_" and the first whole second, from `now_ms` on, that no session has as its id, and later than every second
/// that this process has given a case in any store. The caller holds the connection's lock from this choice until
/// the session is created.
std::string free_session_id(KuzuDriver& driver, std::int64_t now_ms);

/// "JSON:" and the value's JSON text.
std::string _json_dumps_safe(const Json& value);

/// The list or map kept under `key` of a loaded session, or `empty` when it is unset, unreadable or of the other kind.
Json _med_decode(const Json& session, const char* key, const Json& empty);

/// Every column of the session by its bare name, `id` included, null where unset. Nothing when there is no such
/// session or it can't be read, which is printed; a file that can't be opened or written throws StorageError.
std::optional<Json> _med_load(KuzuDriver& driver, std::string_view session_id);

/// Sets the named columns and stamps `updated_at`, in one statement; nothing to set runs none. False, printed, when
/// the store refused, a name not a column included; the node is then unchanged. An unknown id changes nothing and is
/// true. A file that can't be written (a full disk) throws StorageError, so that no turn or objection that was not
/// kept is answered as if it were, and no session as if it were not there.
bool _med_save(KuzuDriver& driver, std::string_view session_id, const Params& updates);

struct MediationHistoryEntry {
  std::string role;  ///< "system", "party", "gemini" (the mediator) or "objection".
  std::optional<std::string> contributor;
  std::string content;
  Json phase;  ///< The phase's name, or null.
};

/// Appends the entry, stamped now, to the session's dialogue history, which is replaced when it can't be read. False
/// when the session can't be loaded or the save failed.
bool _med_append_history(KuzuDriver& driver, std::string_view session_id, const MediationHistoryEntry& entry);
/// The same for entries that belong together, such as a message and its reply: they are kept side by side in one
/// save, or none is.
bool _med_append_history(KuzuDriver& driver, std::string_view session_id,
                         std::span<const MediationHistoryEntry> entries);

/// Sets the named columns as `_med_save` does and appends the entry to the history, both or neither, so that a step
/// that moves a case and says so keeps no move that the history doesn't tell. False, printed, when the store refused
/// or the session can't be loaded; a file that can't be written throws StorageError.
bool _med_save_noting(KuzuDriver& driver, std::string_view session_id, const Params& updates,
                      const MediationHistoryEntry& entry);

/// What a party's browser shows of a session, 25 keys in a fixed order; an empty object when it can't be loaded. A
/// stored null stays null; a list or map that can't be read is empty.
Json get_web_session_state(KuzuDriver& driver, std::string_view session_id);

}  // namespace orrivane
