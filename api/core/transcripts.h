#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graph_building/transcript.h"
#include "support/paths.h"

/// The two conversations that are kept beside a graph, Think (whose files say "reflect") and the guide chat. Each has a
/// live transcript and a folder of titled archives. Safe from many threads; a failure to read or write throws and
/// never costs the live transcript.
///
/// Archiving makes one model call, for the title, and never writes over another archive by chance. A conversation in
/// which the person said nothing is not archived. `filename_override` names the archive that a conversation continues,
/// which is rewritten in place and stays a favourite if it was one, as long as it holds the start of this conversation;
/// otherwise the conversation gets an archive of its own. Clearing archives the live transcript, then deletes it.
namespace orrivane {

Path _reflect_sidecar_path(std::string_view active_db);
Path _reflect_archive_dir(std::string_view active_db);
Transcript _load_reflect_history(std::string_view active_db);
void _save_reflect_history(std::string_view active_db, const Transcript& history);
/// Lets `change` change the live transcript as it is on disk now, which another tab on the same graph may have added
/// to, saves it and returns it: under the transcript's lock, so that neither tab's turns are written over.
Transcript _record_reflect(std::string_view active_db, const std::function<void(Transcript&)>& change);
void _archive_reflect_session(std::string_view active_db, const Transcript& history,
                              std::string_view filename_override = "", int proposals_found = 0);
void _clear_reflect_history(std::string_view active_db, std::string_view filename_override = "",
                            int proposals_found = 0);

/// One archived conversation, as a panel lists it.
struct ArchiveListing {
  std::string filename;
  std::string archived_at;
  std::string title;
  std::string opening_line;
  std::int64_t turn_count = 0;
  bool favourite = false;
};
ORRIVANE_TO_JSON(ArchiveListing, filename, archived_at, title, opening_line, turn_count, favourite)

/// The archives of one folder, newest first; equally new ones keep the folder's order. What can't be read as an
/// archive is left out, and a missing folder holds none.
std::vector<ArchiveListing> list_archives(const Path& archive_dir);

/// The archive that a client names lies directly in `archive_dir`: everything up to the last slash or backslash is
/// dropped. Throws an http::Error with status 404 when it names none there, or one that isn't a JSON object.
Json read_archive(const Path& archive_dir, std::string_view filename);
/// Marks the archive as a favourite, or no longer, and returns which. Throws as reading it does.
bool toggle_favourite(const Path& archive_dir, std::string_view filename);
/// Throws an http::Error with status 404 when there is no such archive.
void delete_archive(const Path& archive_dir, std::string_view filename);
/// The archive's own name; empty when the client's names none.
std::string archive_name(std::string_view filename);

Path _chat_sidecar_path(std::string_view active_db);
Path _chat_archive_dir(std::string_view active_db);
Transcript _load_chat_history(std::string_view active_db);
void _save_chat_history(std::string_view active_db, const Transcript& history);
void _archive_chat_session(std::string_view active_db, const Transcript& history,
                           std::string_view filename_override = "");
void _clear_chat_history(std::string_view active_db, std::string_view filename_override = "");
/// The same, with the archive's name chosen from the live thread as it is archived: "" for one of its own.
void _clear_chat_history(std::string_view active_db,
                         const std::function<std::string(const Transcript&)>& filename_override);
/// Unless the person has switched recording off: loads the live thread, lets `change` change it and saves it, under the
/// thread's lock, so that a close or a purge meanwhile waits for the save and a purge is never undone.
void record_chat(std::string_view active_db, const std::function<void(Transcript&)>& change);
/// Deletes the live thread and every archive, and tells whether none of them is left.
[[nodiscard]] bool _purge_chat_history(std::string_view active_db);

/// Deletes the archives that aren't favourites and were last written more than `days` ago. What it can't read stays.
/// So does the draft of an archive, unless it is some minutes old: then a writing that was cut short left it.
void _cleanup_old_archives(const Path& archive_dir, int days = 90);

/// The two sides of a conversation.
struct RoleLabels {
  Speaker person;
  std::string_view other_label;  ///< The person is always "Person".
};

/// A few words on what the conversation was about; when the model gives none, or nobody pays for asking it (no call
/// is then made), how the person began.
std::string _generate_conversation_title(const Transcript& history, const RoleLabels& role_labels);

}  // namespace orrivane
