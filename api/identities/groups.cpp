#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <iterator>
#include <span>
#include <system_error>

#include "api/core/graphs.h"
#include "api/core/owner_keys.h"
#include "api/identities/file_sets.h"
#include "api/identities/routes.h"
#include "engine/organisation/group_admin.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/notifications.h"
#include "engine/organisation/person_name.h"
#include "engine/organisation/precedents.h"
#include "graph_store/genesis.h"
#include "support/clock.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/text.h"

namespace orrivane {
namespace {

ORRIVANE_MODEL(GroupCreateRequest, (std::string, group_name), (std::string, creator_tag), (std::string, invite_code));
/// `display_name` is the name as it was typed, which the pages show; `group_name` names the files.
ORRIVANE_MODEL(GroupCreateResponse, (std::string, group_name), (std::string, admin_key), (std::string, display_name));
ORRIVANE_MODEL(GroupJoinRequest, (std::string, contributor_tag), (std::string, invite_code));
ORRIVANE_MODEL(GroupAdminActionRequest, (std::string, admin_key));
ORRIVANE_MODEL(GroupLeaveRequest, (std::string, contributor_tag));
ORRIVANE_MODEL(GroupRemoveMemberRequest, (std::string, admin_key), (std::string, reason, ""));
ORRIVANE_MODEL(GroupReassignTagRequest, (std::string, admin_key), (std::string, old_tag), (std::string, new_tag));
ORRIVANE_MODEL(GroupAdminVerified, (bool, ok));
ORRIVANE_MODEL(GroupJoined, (bool, ok), (std::string, group_name));
ORRIVANE_MODEL(GroupLeft, (bool, ok));
ORRIVANE_MODEL(GroupMemberRemoved, (bool, ok), (std::string, removed));
ORRIVANE_MODEL(GroupTagReassigned, (bool, ok), (std::string, old_tag), (std::string, new_tag));
ORRIVANE_MODEL(GroupInviteRotated, (bool, ok), (std::string, invite_code));
ORRIVANE_MODEL(GroupDeleted, (bool, ok), (std::string, group_name), (std::int64_t, files_archived));

constexpr auto NO_ADMIN_RECORD = "No admin record for this group";

/// The group that a request names. A name that no group's could be (too long, or with no letter or digit) names none,
/// and is refused with the handler's answer to an unknown group, `unknown`.
GroupName group_named(std::string_view raw, std::string_view unknown = NO_ADMIN_RECORD) try {
  return GroupName::find(raw);
} catch (const NamelessName&) {
  throw http::Error(404, std::string(unknown));
} catch (const NameTooLong&) {
  throw http::Error(404, std::string(unknown));
}

Path group_database(const GroupName& group) { return group.graph(); }

std::int64_t whole_seconds() { return static_cast<std::int64_t>(clock::unix_seconds()); }

bool is_deleted(const GroupAdminRecord& record) { return json::text(record, "status") == "deleted"; }

/// Whether a secret, hashed as it was sent, is the one whose hash the record keeps under `hash_key`. An empty one never
/// is.
bool is_kept_secret(const GroupAdminRecord& record, std::string_view secret, const char* hash_key) {
  return !secret.empty() &&
         crypto::same_secret(hash_group_secret(secret, json::text(record, "salt")), json::text(record, hash_key));
}

/// The check in front of every admin action, in its order: a live record, then the key.
void check_admin_key(const GroupAdminRecord& record, std::string_view admin_key) {
  if (record.empty() || is_deleted(record)) throw http::Error(404, NO_ADMIN_RECORD);
  if (!is_kept_secret(record, admin_key, "admin_key_hash")) throw http::Error(403, "Incorrect admin key");
}

/// Takes out every removal entry of the member whose name is `tag`, under whichever spelling it was kept.
void forget_removal(GroupAdminRecord& record, std::string_view tag) {
  Json removed = json::object(record, "removed_members");
  for (auto entry = removed.begin(); entry != removed.end();) {
    entry = same_member(entry.key(), tag) ? removed.erase(entry) : std::next(entry);
  }
  record["removed_members"] = std::move(removed);
}

/// A removal entry under `tag`, replacing any earlier one of that member.
void mark_removed(GroupAdminRecord& record, const std::string& tag, const std::string& by, bool self_removed,
                  const std::string& reason) {
  forget_removal(record, tag);
  record["removed_members"][tag] = {
      {"removed_at", whole_seconds()}, {"removed_by", by}, {"self_removed", self_removed}, {"reason", reason}};
}

GroupCreateResponse create_group(const GroupCreateRequest& req) {
  if (text::is_blank(person_name(req.group_name))) throw http::Error(400, "Invalid group name");
  const GroupName group = GroupName::read(req.group_name);
  if (text::is_blank(person_name(req.creator_tag))) throw http::Error(400, "A creator tag is required");
  const std::string creator = PersonName::read(req.creator_tag).text();
  const std::string invite_code = text::strip(req.invite_code);
  if (invite_code.empty()) throw http::Error(400, "An invite code is required");
  const Path database = group_database(group);
  const std::string admin_key = crypto::random_hex(32);
  update_group_admin(group, [&](GroupAdminRecord& record) {
    // Tested under the record's lock, so that of two creations of one name only one succeeds.
    if (!record.empty() || group.earlier_group_alike()) throw http::Error(409, "A group with this name already exists");
    // A graph there with no record of a group is a person's, whose name the group would take.
    if (std::filesystem::exists(database)) {
      throw http::Error(409, "That name is a personal graph's on this device: give the group another name.");
    }
    const std::string salt = crypto::random_hex(16);
    record = {{"group_name", group.stem()},
              {"display_name", group.text()},
              {"admin_tag", creator},
              {"salt", salt},
              {"admin_key_hash", hash_group_secret(admin_key, salt)},
              {"invite_code_hash", hash_group_secret(invite_code, salt)},
              {"created_at", whole_seconds()},
              {"removed_members", Json::object()}};
  });
  initialize_manifold_schema_kuzu(*_get_driver(database.native()));
  return {.group_name = group.stem(), .admin_key = admin_key, .display_name = group.text()};
}

GroupAdminVerified verify_group_admin(const std::string& group_name, const GroupAdminActionRequest& req) {
  check_admin_key(load_group_admin(group_named(group_name)), req.admin_key);
  return {.ok = true};
}

constexpr auto MEMBER_TAGS = "MATCH (p:Project) WHERE p.contributor <> '' RETURN DISTINCT p.contributor AS c";

/// The tags of the group graph's Projects, sorted, each once; none when the graph is missing or can't be read.
std::vector<std::string> contributors_of(const GroupName& group) {
  std::vector<std::string> contributors;
  if (const Path database = group_database(group); std::filesystem::exists(database)) {
    try {
      contributors = _get_driver(database.native())->session().run(MEMBER_TAGS).texts("c");
    } catch (const std::exception&) {
      // The roster still shows who was removed.
    }
  }
  std::erase(contributors, "");
  std::ranges::sort(contributors);
  contributors.erase(std::unique(contributors.begin(), contributors.end()), contributors.end());
  return contributors;
}

/// Every name that a member of the group holds or held: whoever the graph knows, and whoever the record names.
std::vector<std::string> member_names(const GroupName& group, const GroupAdminRecord& record) {
  std::vector<std::string> names;
  if (const Path database = group_database(group); std::filesystem::exists(database)) {
    names = graph_member_names(*_get_driver(database.native()));
  }
  std::ranges::move(record_member_names(record), std::back_inserter(names));
  return names;
}

/// The names among which a departure or a removal finds its member: `member_names`, or, where the graph can't be read,
/// the record's alone. A removal counts by the member's key wherever it is read, so a spelling kept so still removes
/// them; nobody is kept from leaving by a graph that can't be read.
std::vector<std::string> names_to_find_among(const GroupName& group, const GroupAdminRecord& record) try {
  return member_names(group, record);
} catch (const GraphError&) {
  return record_member_names(record);
}

/// The member whom `typed` names among `members`: the name as the group holds it, in whatever spelling it was typed;
/// else `typed` read as a person's name, of a member the group has not met. Throws as `PersonName::read`.
std::string member_named(std::span<const std::string> members, std::string_view typed) {
  if (const std::optional<std::string> known = same_person_in(members, person_name(typed))) return *known;
  return PersonName::read(typed).text();
}

/// Keeps `tag` among the record's members, so that nobody else takes its key before it is in the graph. The admin's is
/// kept already.
void record_member(GroupAdminRecord& record, const std::string& tag) {
  Json members = json::list(record, "members");
  if (tag == json::text(record, "admin_tag") || std::ranges::find(members, Json(tag)) != members.end()) return;
  members.push_back(tag);
  record["members"] = std::move(members);
}

/// Refuses with 409 a name that would take the key of another of `members`.
void check_not_too_close(std::span<const std::string> members, std::string_view tag) {
  if (const std::optional<std::string> taken = too_close_to(members, tag)) {
    throw http::Error(409, too_close_message(*taken));
  }
}

Json get_group_roster(const std::string& group_name) {
  const GroupName group = group_named(group_name);
  const GroupAdminRecord record = load_group_admin(group);
  if (record.empty()) throw http::Error(404, NO_ADMIN_RECORD);
  if (is_deleted(record)) {
    return {{"group_name", group.stem()}, {"status", "deleted"}, {"deleted_at", json::at(record, "deleted_at")}};
  }
  const std::vector<std::string> contributors = contributors_of(group);
  return {{"group_name", group.stem()},
          {"display_name", group_display_name(record, group.stem())},
          {"admin_tag", json::text(record, "admin_tag")},
          {"contributors", contributors},
          {"removed_members", json::object(record, "removed_members")}};
}

GroupJoined join_group(const std::string& group_name, const GroupJoinRequest& req) {
  const GroupName group = group_named(group_name, "No such group, or it predates the invite-code system");
  const std::string tag = person_name(req.contributor_tag);
  update_group_admin(group, [&](GroupAdminRecord& record) {
    if (record.empty()) throw http::Error(404, "No such group, or it predates the invite-code system");
    if (is_deleted(record)) throw http::Error(410, "This group was deleted");
    if (!is_kept_secret(record, req.invite_code, "invite_code_hash")) throw http::Error(403, "Incorrect invite code");
    if (tag.empty()) throw http::Error(400, "contributor_tag is required");
    PersonName::read(tag);
    check_not_too_close(member_names(group, record), tag);
    // A member who comes back counts again, whatever spelling their removal was kept under.
    forget_removal(record, tag);
    record_member(record, tag);
  });
  return {.ok = true, .group_name = group.stem()};
}

GroupLeft leave_group(const std::string& group_name, const GroupLeaveRequest& req) {
  const GroupName group = group_named(group_name, "No such group");
  update_group_admin(group, [&](GroupAdminRecord& record) {
    if (record.empty() || is_deleted(record)) throw http::Error(404, "No such group");
    if (text::is_blank(person_name(req.contributor_tag))) throw http::Error(400, "contributor_tag is required");
    const std::string tag = member_named(names_to_find_among(group, record), req.contributor_tag);
    mark_removed(record, tag, tag, true, "");
  });
  return {.ok = true};
}

GroupMemberRemoved remove_group_member(const std::string& group_name, const std::string& raw_tag,
                                       const GroupRemoveMemberRequest& req) {
  const GroupName group = group_named(group_name);
  const std::string reason = text::strip(req.reason);
  std::string tag;
  std::string admin_tag;
  update_group_admin(group, [&](GroupAdminRecord& record) {
    check_admin_key(record, req.admin_key);
    if (text::is_blank(person_name(raw_tag))) throw http::Error(400, "contributor_tag is required");
    admin_tag = json::text(record, "admin_tag");
    tag = member_named(names_to_find_among(group, record), raw_tag);
    if (same_member(tag, admin_tag)) {
      throw http::Error(400,
                        "The admin cannot remove themselves this way — delete the group, or hand the admin key to "
                        "someone else first");
    }
    mark_removed(record, tag, admin_tag, false, reason);
  });
  // The removal stands whatever becomes of the notice.
  try {
    notify_group_removal(*_get_driver(group_database(group).native()), tag, admin_tag, reason);
  } catch (const std::exception& error) {
    console::line("[GROUP ADMIN]: removal notification failed for {}: {}", tag, error.what());
  }
  return {.ok = true, .removed = tag};
}

constexpr const char* REASSIGNMENTS[]{
    "MATCH (p:Project) WHERE p.contributor = $old_tag SET p.contributor = $new_tag",
    "MATCH (p:Project) WHERE p.attributed_by = $old_tag SET p.attributed_by = $new_tag",
    "MATCH (pe:PersonalEnd) WHERE pe.attributed_by = $old_tag SET pe.attributed_by = $new_tag",
};

/// The member's saved key and precedent log follow the tag, so that whoever takes the old tag later finds neither. A
/// key already saved under the new tag stays, and the old one goes; the old log is added to the end of the new one. A
/// tag that also names a graph of this device leaves both alone: they are that graph's as much as the member's.
void move_member_files(std::string_view old_tag, const PersonName& new_tag) {
  // A tag kept from before names were read may name no files, or reach another's: nothing of theirs is moved.
  const std::optional<PersonName> old_name = PersonName::read_if_named(old_tag);
  std::error_code error;
  if (!old_name || std::filesystem::exists(old_name->graph(), error)) return;
  const Path old_key = _apikey_sidecar_path(*old_name);
  const Path new_key = _apikey_sidecar_path(new_tag);
  if (old_key != new_key && std::filesystem::exists(old_key)) {
    if (std::filesystem::exists(new_key)) {
      std::filesystem::remove(old_key);
    } else {
      std::filesystem::rename(old_key, new_key);
    }
  }
  move_org_precedents(*old_name, new_tag);
}

/// Decided and written under the record's lock, as a join is, so that no member takes the new tag's key meanwhile.
GroupTagReassigned reassign_group_tag(const std::string& group_name, const GroupReassignTagRequest& req) {
  const GroupName group = group_named(group_name);
  std::string old_tag;
  std::optional<PersonName> new_name;
  update_group_admin(group, [&](GroupAdminRecord& record) {
    check_admin_key(record, req.admin_key);
    if (text::strip(req.old_tag).empty() || text::is_blank(person_name(req.new_tag))) {
      throw http::Error(400, "old_tag and new_tag are required");
    }
    std::vector<std::string> others = member_names(group, record);
    // The old tag is a member's as the graph holds it, in any spelling; one that the group never met is taken as it
    // stands, as a build that counted characters may have written it.
    old_tag = same_person_in(others, person_name(req.old_tag)).value_or(text::strip(req.old_tag));
    new_name = PersonName::read(req.new_tag);
    const std::string& new_tag = new_name->text();
    if (old_tag != new_tag) {
      std::erase(others, old_tag);
      check_not_too_close(others, new_tag);
    }
    const KuzuSession session = _get_driver(group_database(group).native())->session();
    for (const char* statement : REASSIGNMENTS) session.run(statement, {{"old_tag", old_tag}, {"new_tag", new_tag}});
    Json members = json::list(record, "members");
    const auto old = std::ranges::find(members, Json(old_tag));
    if (old == members.end()) return;
    members.erase(old);
    record["members"] = std::move(members);
    record_member(record, new_tag);
  });
  move_member_files(old_tag, *new_name);
  return {.ok = true, .old_tag = old_tag, .new_tag = new_name->text()};
}

GroupInviteRotated rotate_group_invite(const std::string& group_name, const GroupAdminActionRequest& req) {
  const std::string invite_code = crypto::random_hex(8);
  update_group_admin(group_named(group_name), [&](GroupAdminRecord& record) {
    check_admin_key(record, req.admin_key);
    record["invite_code_hash"] = hash_group_secret(invite_code, json::text(record, "salt"));
  });
  return {.ok = true, .invite_code = invite_code};
}

/// The group's files move into the archive and its record becomes the tombstone, all under the record's lock and
/// while nobody has the graph open, so that no join, rotation or request on the graph comes between.
GroupDeleted delete_group(const std::string& group_name, const GroupAdminActionRequest& req) {
  const GroupName group = group_named(group_name);
  const Path record_path = _group_admin_sidecar_path(group);
  const files::Lock lock(record_path);
  const GroupAdminRecord record = load_group_admin(group);
  check_admin_key(record, req.admin_key);
  const Path database = group_database(group);
  forget_graph(database.native());
  const Path archive = paths::data_folder() / "_deleted_groups";
  files::create_folders(archive);
  const std::int64_t deleted_at = whole_seconds();
  std::vector<Path> entries = database_entries(group.stem());
  std::ranges::move(owned_side_entries(group.stem()), std::back_inserter(entries));
  std::ranges::sort(entries);
  std::int64_t archived = 0;
  Connection::to(graph_path(database.native()))->while_closed([&] {
    for (const Path& entry : entries) {
      if (entry == record_path) continue;
      std::error_code error;
      std::filesystem::rename(entry, archive / fmt::format("{}_{}", deleted_at, entry.filename().string()), error);
      if (!error) ++archived;
    }
    GroupAdminRecord tombstone{{"group_name", group.stem()},
                               {"status", "deleted"},
                               {"deleted_at", deleted_at},
                               {"deleted_by", json::text(record, "admin_tag")}};
    // The name stays with it, so that the group is still found by it, as deleted, wherever its files went by.
    if (const std::string typed = json::text(record, "display_name"); !typed.empty()) tombstone["display_name"] = typed;
    save_group_admin(group, tombstone);
  });
  forget_graph(database.native());
  return {.ok = true, .group_name = group.stem(), .files_archived = archived};
}

constexpr auto ABOUT_ROSTER =
    "Who is in the group: {group_name, admin_tag, contributors, removed_members as the group's record keeps them}. "
    "A deleted group answers {group_name, status: \"deleted\", deleted_at} instead, deleted_at null when the record "
    "has none.";

}  // namespace

http::Routes group_routes() {
  return {
      {"POST", "/org/group/create", create_group, {400, 409}},
      {"GET", "/org/group/{group_name}/roster", get_group_roster, {404}, http::Route::DESCRIBED, ABOUT_ROSTER},
      {"POST", "/org/group/{group_name}/verify-admin", verify_group_admin, {403, 404}},
      {"POST", "/org/group/{group_name}/join", join_group, {400, 403, 404, 409, 410}},
      {"POST", "/org/group/{group_name}/leave", leave_group, {400, 404, 409}},
      {"POST", "/org/group/{group_name}/members/{tag}/remove", remove_group_member, {400, 403, 404, 409}},
      {"POST", "/org/group/{group_name}/reassign-tag", reassign_group_tag, {400, 403, 404, 409}},
      {"POST", "/org/group/{group_name}/rotate-invite", rotate_group_invite, {403, 404}},
      {"DELETE", "/org/group/{group_name}", delete_group, {403, 404}},
  };
}

}  // namespace orrivane
