/*
 * Keeps two kinds of conversation beside each graph, reflect and chat, each with one live
 * transcript and a folder of closed ones. Turns are added to the live file under its lock;
 * clearing archives that transcript under a generated title and then removes the file. Both kinds
 * share the helpers at the top and differ in paths and role labels. The remaining functions list,
 * read, mark, delete and expire archives. Where two locks are held together, the live file's is
 * taken before the folder's.
 */
#include "api/core/transcripts.h"

#include "api/core/prompts.h"
#include "api/core/side_files.h"
#include "api/core/usage.h"
#include "api/http/message.h"
#include "engine/core/gateway.h"
#include "support/clock.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

namespace fs = std::filesystem;

// The first value is the role whose turns count as the person's: `archive` needs at least one of
// them, and the fallback title comes from them. The second labels the other turns in the title
// prompt.
constexpr RoleLabels THINK_ROLES{Speaker::PERSON, "Philosopher"};
constexpr RoleLabels CHAT_ROLES{Speaker::USER, "Guide"};

/// The start of the first turn that has content and is `wanted`, on one line.
std::string first_words(const Transcript& history, std::size_t length, auto wanted) {
  for (const TranscriptTurn& turn : history) {
    if (!turn.content.empty() && wanted(turn)) return text::replace(text::first(turn.content, length), "\n", " ");
  }
  return "";
}

Path unused_archive_path(const Path& folder, clock::Time moment) {
  Path path = folder / clock::format_local("%Y-%m-%d_%H-%M.json", moment);
  const std::string to_the_second = clock::format_local("%Y-%m-%d_%H-%M-%S", moment);
  // For a conversation closed at 14:05:09 the names tried end in `14-05.json`, `14-05-09.json`,
  // `14-05-09_2.json` and so on. `archive` calls this with the folder locked, so that two closings
  // under that lock don't pick the same name.
  for (int attempt = 1; fs::exists(path); ++attempt) {
    path = folder / (attempt == 1 ? to_the_second + ".json" : fmt::format("{}_{}.json", to_the_second, attempt));
  }
  return path;
}

/// Null when the file can't be read as an archive.
Json archive_at(const Path& path) try {
  const Json envelope = read_side_file(path, Json::object());
  // A missing file, invalid JSON, a value that isn't an object and an empty object all come out as
  // null here.
  return envelope.empty() ? Json() : envelope;
} catch (const std::system_error&) {
  return nullptr;
}

/// Whether the archive, if there is one, holds the start of `history`: a conversation that another session closed in
/// the meantime isn't this one.
bool begins(const Transcript& history, const Json& envelope) {
  // With no readable archive under the name there is nothing to contradict, so `archive` uses the
  // requested name.
  if (envelope.is_null()) return true;
  const Transcript archived = json::list(envelope, "history").get<Transcript>();
  const auto same = [](const TranscriptTurn& a, const TranscriptTurn& b) {
    return a.role == b.role && a.content == b.content;
  };
  // An archive of 4 turns is continued by a history of 6 that starts with the same 4; an archive
  // of 6 is not by a history of 4. The size test must come first, because `std::equal` reads as
  // many turns from `history` as were archived.
  return archived.size() <= history.size() && std::equal(archived.begin(), archived.end(), history.begin(), same);
}

Transcript load(const Path& live) { return read_side_file(live, Json::array()).get<Transcript>(); }

/// Hold the transcript's lock.
Transcript record(const Path& live, const std::function<void(Transcript&)>& change) {
  Transcript history = load(live);
  change(history);
  write_side_file(live, history);
  return history;
}

void archive(const Path& folder, const Transcript& history, const RoleLabels& roles, std::string_view filename_override,
             std::optional<int> proposals_found) {
  // A conversation in which the person said nothing leaves no archive, though `clear` still
  // removes its live file.
  if (!lists::contains(lists::map(history, &TranscriptTurn::role), roles.person)) return;
  const clock::Time moment = clock::now();
  // The title may need a model call, so it is made before the folder is locked and other work on
  // the archives needn't wait for it.
  const std::string title = _generate_conversation_title(history, roles);

  const files::Lock lock(folder);
  const Path continued = Path(filename_override).filename();
  // A continued conversation overwrites its earlier archive with the longer history. If the named
  // archive holds something else, this one gets a file of its own.
  const Path path = !continued.empty() && begins(history, archive_at(folder / continued))
                        ? folder / continued
                        : unused_archive_path(folder, moment);
  // The favourite mark is read from the file about to be overwritten, so a continued archive keeps
  // it, while its `archived_at` moves to now.
  Json envelope{{"archived_at", clock::format_local(clock::ISO_8601, moment)},
                {"favourite", json::truthy(archive_at(path), "favourite")},
                {"turn_count", history.size()},
                {"opening_line", first_words(history, 120, [](const TranscriptTurn&) { return true; })},
                {"title", title}};
  if (proposals_found) envelope["proposals_found"] = *proposals_found;
  envelope["history"] = history;
  write_side_file(path, envelope);
}

void clear(const Path& live, const std::function<void(const Transcript&)>& keep) {
  const files::Lock lock(live);
  // Archiving comes before removal, so if it throws, the live transcript stays. The lock covers
  // both steps, so a turn recorded under it can't fall between the load and the removal and be
  // lost.
  keep(load(live));
  fs::remove(live);
}

}  // namespace

Path _reflect_sidecar_path(std::string_view active_db) { return side_file_path(active_db, "_reflect.json"); }

Path _reflect_archive_dir(std::string_view active_db) { return side_file_path(active_db, "_reflect_archive"); }

Transcript _load_reflect_history(std::string_view active_db) { return load(_reflect_sidecar_path(active_db)); }

void _save_reflect_history(std::string_view active_db, const Transcript& history) {
  write_side_file(_reflect_sidecar_path(active_db), history);
}

Transcript _record_reflect(std::string_view active_db, const std::function<void(Transcript&)>& change) {
  const Path live = _reflect_sidecar_path(active_db);
  const files::Lock lock(live);
  return record(live, change);
}

void _archive_reflect_session(std::string_view active_db, const Transcript& history, std::string_view filename_override,
                              int proposals_found) {
  archive(_reflect_archive_dir(active_db), history, THINK_ROLES, filename_override, proposals_found);
}

void _clear_reflect_history(std::string_view active_db, std::string_view filename_override, int proposals_found) {
  clear(_reflect_sidecar_path(active_db), [&](const Transcript& history) {
    _archive_reflect_session(active_db, history, filename_override, proposals_found);
  });
}

std::vector<ArchiveListing> list_archives(const Path& archive_dir) {
  std::vector<ArchiveListing> listed;
  std::error_code missing;
  // The error code makes a folder that doesn't exist yet give an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(archive_dir, missing)) {
    if (!entry.path().string().ends_with(".json")) continue;
    const Json envelope = archive_at(entry.path());
    if (!envelope.is_object()) continue;
    listed.push_back({.filename = entry.path().filename(),
                      .archived_at = json::text(envelope, "archived_at"),
                      .title = json::text(envelope, "title"),
                      .opening_line = json::text(envelope, "opening_line"),
                      .turn_count = json::integer(envelope, "turn_count"),
                      .favourite = json::truthy(envelope, "favourite")});
  }
  // The stamps are compared as text, greatest first; archives with equal stamps keep the order in
  // which the folder listed them.
  std::ranges::stable_sort(listed, std::greater(), &ArchiveListing::archived_at);
  return listed;
}

std::string archive_name(std::string_view filename) {
  // Both kinds of slash separate, so `a/b\c.json` gives `c.json`. Without a slash, `npos + 1`
  // wraps to 0 and the whole name stays.
  const std::string name(filename.substr(filename.find_last_of("/\\") + 1));
  // The explicit length 1 matters: a view made from the bare literal would be empty. The callers
  // answer an empty result with a 404.
  return name == "." || name == ".." || text::contains(name, std::string_view("\0", 1)) ? "" : name;
}

Json read_archive(const Path& archive_dir, std::string_view filename) {
  const std::string name = archive_name(filename);
  std::optional<std::string> content;
  try {
    if (!name.empty()) content = files::read(archive_dir / name);
  } catch (const std::system_error&) {  // A name that no file system takes, such as one too long.
  }
  if (!content) throw http::Error(404, "Archive not found.");
  const std::optional<Json> envelope = json::parse(*content);
  if (!envelope || !envelope->is_object()) throw http::Error(404, "The archive is not valid JSON.");
  return *envelope;
}

bool toggle_favourite(const Path& archive_dir, std::string_view filename) {
  const files::Lock lock(archive_dir);
  // Reading under the lock keeps another change to the folder's archives from slipping in before
  // the write. It also throws for a missing archive, so toggling doesn't create one.
  Json envelope = read_archive(archive_dir, filename);
  const bool favourite = !json::truthy(envelope, "favourite");
  envelope["favourite"] = favourite;
  write_side_file(archive_dir / archive_name(filename), envelope);
  return favourite;
}

void delete_archive(const Path& archive_dir, std::string_view filename) {
  const std::string name = archive_name(filename);
  const files::Lock lock(archive_dir);
  std::error_code unnamable;  // A name that no file system takes names no archive either.
  // The tests run from left to right: an empty name would mean the folder itself, and a subfolder
  // isn't a regular file. A deletion that fails for another reason throws a file system error, not
  // the 404.
  if (name.empty() || !fs::is_regular_file(archive_dir / name, unnamable) || !fs::remove(archive_dir / name)) {
    throw http::Error(404, "Archive not found.");
  }
}

Path _chat_sidecar_path(std::string_view active_db) { return side_file_path(active_db, "_chat.json"); }

Path _chat_archive_dir(std::string_view active_db) { return side_file_path(active_db, "_chat_archive"); }

Transcript _load_chat_history(std::string_view active_db) { return load(_chat_sidecar_path(active_db)); }

void _save_chat_history(std::string_view active_db, const Transcript& history) {
  write_side_file(_chat_sidecar_path(active_db), history);
}

void _archive_chat_session(std::string_view active_db, const Transcript& history, std::string_view filename_override) {
  archive(_chat_archive_dir(active_db), history, CHAT_ROLES, filename_override, std::nullopt);
}

void _clear_chat_history(std::string_view active_db, std::string_view filename_override) {
  clear(_chat_sidecar_path(active_db),
        [&](const Transcript& history) { _archive_chat_session(active_db, history, filename_override); });
}

void _clear_chat_history(std::string_view active_db,
                         const std::function<std::string(const Transcript&)>& filename_override) {
  // The name is chosen from the transcript just loaded under the lock, the same one that is
  // archived.
  clear(_chat_sidecar_path(active_db),
        [&](const Transcript& history) { _archive_chat_session(active_db, history, filename_override(history)); });
}

void record_chat(std::string_view active_db, const std::function<void(Transcript&)>& change) {
  const Path live = _chat_sidecar_path(active_db);
  const files::Lock lock(live);
  // The opt-out is looked up once the lock is held, so a call that had to wait follows the setting
  // as it is by then. When opted out, `change` isn't called at all.
  if (!_chat_history_opt_out(active_db)) record(live, change);
}

bool _purge_chat_history(std::string_view active_db) {
  const Path live = _chat_sidecar_path(active_db);
  const Path folder = _chat_archive_dir(active_db);
  std::error_code skipped;
  {
    // This lock is released before the folder's is taken, so the purge holds one at a time and
    // can't deadlock with `clear`, which holds both.
    const files::Lock lock(live);
    fs::remove(live, skipped);
  }
  const files::Lock lock(folder);
  for (const auto& entry : fs::directory_iterator(folder, skipped)) fs::remove(entry, skipped);
  const bool live_left = fs::exists(live, skipped);
  // Errors along the way are passed over, so success is judged by what is left: no live file, and
  // an archive folder that is absent or empty.
  return !live_left && (!fs::is_directory(folder, skipped) || fs::is_empty(folder, skipped));
}

void _cleanup_old_archives(const Path& archive_dir, int days) {
  const auto cutoff = std::chrono::file_clock::from_sys(clock::now() - std::chrono::days(days));
  const auto abandoned = std::chrono::file_clock::from_sys(clock::now() - std::chrono::minutes(10));
  const files::Lock lock(archive_dir);
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(archive_dir, failed)) {
    if (entry.path().string().ends_with(".json.tmp")) {
      // A failed time query returns the earliest possible time, which would look abandoned, hence
      // the test of `failed` after it. The line for `.json` files below guards against the same.
      if (entry.last_write_time(failed) < abandoned && !failed) fs::remove(entry, failed);
      continue;
    }
    if (entry.path().extension() != ".json" || entry.last_write_time(failed) >= cutoff || failed) continue;
    const Json envelope = archive_at(entry);
    // With `days` at 30, an archive last written 31 days ago goes unless it is a favourite. One
    // that can't be read is kept, as its mark is unknown. Toggling the mark rewrites the file and
    // so restarts its age.
    if (!envelope.is_null() && !json::truthy(envelope, "favourite")) fs::remove(entry, failed);
  }
}

std::string _generate_conversation_title(const Transcript& history, const RoleLabels& role_labels) {
  const auto by_person = [&](const TranscriptTurn& turn) { return turn.role == role_labels.person; };
  const std::string fallback = text::strip(first_words(history, 60, by_person));

  std::vector<std::string> lines;
  // The prompt is bounded by 20 turns cut to 300 each, at most 6000 of content plus labels. If
  // none of these turns has content, no model is called.
  for (const TranscriptTurn& turn : lists::first(history, 20)) {
    const std::string_view label = by_person(turn) ? "Person" : role_labels.other_label;
    if (!turn.content.empty()) lines.push_back(fmt::format("{}: {}", label, text::first(turn.content, 300)));
  }
  if (lines.empty()) return fallback;

  // The title never fails the archive that it names, so a conversation is closed whoever pays.
  const std::string reply = unless_unpaid(
      [&] {
        return call_llm_text(prompts::conversation_title.fill({{"transcript", text::join(lines, "\n")}}),
                             {.call_type_override = CallType::LIGHT, .max_tokens = 30});
      },
      [](const std::string&) { return std::string(); });
  // Only the first line of the reply counts, without surrounding quotes: `"A quiet evening"`
  // followed by more lines gives `A quiet evening`. If nothing is left, the person's first words
  // serve as the title.
  const std::string title = text::strip(text::strip(text::before(text::strip(reply), "\n"), "\""), "'");
  return text::or_else(text::first(title, 80), fallback);
}

}  // namespace orrivane
