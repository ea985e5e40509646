#include <algorithm>
#include <system_error>

#include <arpa/inet.h>

#include "api/core/graphs.h"
#include "api/core/owner_keys.h"
#include "api/core/side_files.h"
#include "api/identities/file_sets.h"
#include "api/identities/routes.h"
#include "engine/core/settings.h"
#include "engine/moral_test/calibration.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "session/manager.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(DuplicateGraphRequest, (std::string, source_name), (std::string, new_name));
/// `copied` names the entries written: the database first, then its side files.
ORRIVANE_MODEL(GraphDuplicated, (bool, ok), (std::string, new_name), (std::vector<std::string>, copied));
/// `group` names the files, `name` is as the group's creator typed it.
ORRIVANE_MODEL(JoinableGroup, (std::string, group), (std::vector<std::string>, contributors), (std::string, name));
ORRIVANE_MODEL(JoinableGroups, (std::vector<JoinableGroup>, groups));
/// Each graph's name, and at the same place in `names` the name as the person typed it.
/// Each graph's stem, the name that made it as typed, and that name's key, under which a page keeps what its person
/// typed.
ORRIVANE_MODEL(PersonalGraphs,
               (std::vector<std::string>, graphs),
               (std::vector<std::string>, names),
               (std::vector<std::string>, keys));
ORRIVANE_MODEL(IdentityDeleted, (std::string, deleted), (std::int64_t, files_removed));

/// Copies the file with its permission bits and times, replacing one that is there.
void copy_entry(const Path& from, const Path& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::last_write_time(to, std::filesystem::last_write_time(from));
}

/// Where the side file of this kind of the graph `name` lies: the calibration record goes by its `calibration_name`.
Path side_file_of(std::string_view name, std::string_view suffix) {
  if (suffix == "_calibration.json") return _user_calibration_path(calibration_name(name));
  return paths::data_folder() / fmt::format("{}{}", name, suffix);
}

GraphDuplicated duplicate_graph(const DuplicateGraphRequest& req) {
  if (text::is_blank(person_name(req.source_name)) || text::is_blank(person_name(req.new_name))) {
    throw http::Error(400, "source_name and new_name are required.");
  }
  // Both are names of people, read as every road reads them: the copy is kept under the file that an identity of the
  // new name has, so that it is that identity's graph.
  const PersonName source_name = PersonName::read(req.source_name);
  const PersonName new_name = PersonName::read(req.new_name);
  if (source_name == new_name) throw http::Error(400, "New name must differ from source name.");
  const std::string& typed = new_name.text();
  const Path source_db = source_name.graph();
  const Path target_db = new_name.graph();
  const std::string source = source_db.stem().string();
  const std::string target = target_db.stem().string();
  if (!std::filesystem::exists(source_db)) {
    throw http::Error(404, fmt::format("Source graph '{}' not found.", source_name.text()));
  }
  if (std::filesystem::exists(target_db))
    throw http::Error(409, fmt::format("A graph named '{}' already exists.", typed));
  const Path folder = paths::data_folder();
  std::vector<std::string> copied;
  try {
    copy_database(graph_path(source_db.native()), graph_path(target_db.native()));
    copied.push_back(target_db.filename().string());
    for (const std::string_view suffix : COPIED_SIDE_FILES) {
      const Path from = side_file_of(source, suffix);
      const Path to = side_file_of(target, suffix);
      // Two names of one key share one calibration record.
      if (!std::filesystem::exists(from) || from == to) continue;
      copy_entry(from, to);
      copied.push_back(to.filename().string());
      // The copy is listed by the name it was given, not by the source's.
      if (suffix == "_onboarded") files::replace(to, typed);
    }
  } catch (const std::exception& error) {
    // A copy that failed halfway is no graph of the new name: what it made goes, so that it can be tried again.
    for (const std::string& made : copied) {
      std::error_code ignored;
      std::filesystem::remove(folder / made, ignored);
    }
    throw http::Error(500, error.what());
  }
  return {.ok = true, .new_name = target, .copied = copied};
}

/// The names of the data folder's entries that end in `suffix`, less it, in the order of the entry names. Dotfiles
/// are left out; so is everything when the folder can't be listed.
std::vector<std::string> names_ending_in(std::string_view suffix) {
  std::vector<std::string> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(paths::data_folder(), error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (!name.starts_with('.') && name.ends_with(suffix)) entries.push_back(std::move(name));
  }
  std::ranges::sort(entries);
  for (std::string& name : entries) name.resize(name.size() - suffix.size());
  return entries;
}

constexpr auto CONTRIBUTORS = "MATCH (p:Project) RETURN DISTINCT p.contributor AS c ORDER BY c";

JoinableGroups list_groups() {
  JoinableGroups reply;
  for (const std::string& name : names_ending_in(".db")) {
    if (name == "individual" || paths::is_demo_stem(name)) continue;
    try {
      std::vector<std::string> contributors =
          _get_driver((paths::data_folder() / (name + ".db")).native())->conn().execute(CONTRIBUTORS).texts("c");
      std::erase(contributors, "");
      if (contributors.size() >= 2) {
        reply.groups.push_back(
            {.group = name, .contributors = contributors, .name = group_display_name(group_record_under(name), name)});
      }
    } catch (const std::exception&) {
      // A graph that can't be read is no group that one can join.
    }
  }
  return reply;
}

/// A graph with an admin record beside it is a group's, though a member's session has marked it as an identity's: it
/// is opened as a member, and only its admin deletes it, with the key, leaving the tombstone that tells the members.
/// The configured organisation's graph is every member's in the same way, with no record.
bool is_group(std::string_view name) try {
  if (graph_path((paths::data_folder() / fmt::format("{}.db", name)).native()) ==
      graph_path(engine_settings().kuzu_db_org)) {
    return true;
  }
  return !group_record_under(name).empty();
} catch (const std::exception&) {
  return true;  // A record that can't be read is a record all the same.
}

PersonalGraphs list_personal_graphs() {
  PersonalGraphs reply;
  for (const std::string& name : names_ending_in("_onboarded")) {
    std::error_code error;
    if (std::filesystem::exists(paths::data_folder() / (name + ".db"), error) && !is_group(name)) {
      reply.graphs.push_back(name);
      reply.names.push_back(typed_name_of(name));
      reply.keys.push_back(member_key(reply.names.back()));
    }
    if (error) break;
  }
  return reply;
}

/// 127.0.0.0/8, ::1 and the IPv4-mapped form of the former.
bool is_loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

constexpr auto NO_IDENTITY = "No such personal identity on this device";

/// A member's session on a group's graph, tagged with the name whose saved key was just removed, however it spells
/// it, read that key once and would go on paying with it: it reads the owner's file again at its next request.
void forget_saved_key_of(std::string_view owner) {
  for (const SessionSummary& summary : session_manager.all_sessions()) {
    // Left alone, a session busy with another owner's turn.
    if (!same_member(summary.contributor_tag, owner)) continue;
    const std::optional<HeldSession> session = session_manager.get(summary.session_id);
    if (session && same_member(_owner_name(**session), owner)) (*session)->api_key.reset();
  }
}

IdentityDeleted delete_identity(const std::string& raw_name, const http::Request& request) {
  if (!is_loopback(request.client_host)) {
    throw http::Error(403, "An identity can only be deleted on the machine that keeps it.");
  }
  if (text::is_blank(person_name(raw_name))) throw http::Error(400, "Invalid name");
  // The identity is the person whom the name names, wherever their files lie; never another's whose file it spells.
  const PersonName person = PersonName::read(raw_name);
  const Path folder = paths::data_folder();
  std::error_code unreadable;
  const std::vector<std::string> stems = person.stems();
  const auto identity = std::ranges::find_if(stems, [&](const std::string& stem) {
    return std::filesystem::exists(folder / (stem + ".db"), unreadable) &&
           std::filesystem::exists(folder / (stem + "_onboarded"), unreadable) && !is_group(stem);
  });
  if (identity == stems.end()) throw http::Error(404, NO_IDENTITY);
  const std::string name = *identity;
  const Path database = folder / (name + ".db");
  // Its sessions end first, so that none of them makes the graph again, empty, at its next request.
  session_manager.delete_sessions_on(
      [&](std::string_view active_db) { return graph_path(active_db) == graph_path(database.native()); });
  std::int64_t removed = 0;
  {
    const auto conn = Connection::to(graph_path(database.native()));
    const auto held = conn->lock();
    const bool had_log = std::filesystem::exists(log_path_of(database));
    try {
      removed += delete_graph(database.native()) ? 1 : 0;
    } catch (const std::exception& error) {
      throw http::Error(500, error.what());
    }
    removed += had_log ? 1 : 0;
  }
  // Beside the graph's own side files, what the person keeps under another of their stems: a key saved under the
  // name's own stem while the graph lay under its earlier one. Another graph of theirs, and a group's record, stay.
  std::vector<Path> entries = owned_side_entries(name);
  for (const Path& file : person.all_files()) {
    const std::string kept = file.filename().string();
    const auto suffix =
        std::ranges::find_if(NAMED_FILE_SUFFIXES, [&](std::string_view end) { return kept.ends_with(end); });
    const std::string stem = kept.substr(0, kept.size() - suffix->size());
    const bool of_a_graph = std::ranges::find(DATABASE_SUFFIXES, *suffix) != std::end(DATABASE_SUFFIXES) ||
                            *suffix == "_admin.json" ||
                            (stem != name && std::filesystem::exists(folder / (stem + ".db"), unreadable));
    if (!of_a_graph && std::ranges::find(entries, file) == entries.end()) entries.push_back(file);
  }
  for (const Path& entry : entries) {
    std::error_code error;
    if (std::filesystem::remove_all(entry, error) > 0 && !error) ++removed;
  }
  forget_saved_key_of(name);
  forget_saved_key_of(person.text());
  return {.deleted = name, .files_removed = removed};
}

}  // namespace

http::Routes identity_routes() {
  return {
      {"POST", "/graph/duplicate", duplicate_graph, {400, 404, 409}},
      {"GET", "/session/groups", list_groups},
      {"GET", "/personal-graphs", list_personal_graphs},
      {"DELETE", "/identity/{name}", delete_identity, {400, 403, 404, 409}},
  };
}

}  // namespace orrivane
