#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/paths.h"

/// The file that says who administers a group. Safe from many threads.
namespace orrivane {

/// A live group: `group_name`, `display_name` (the name as typed; missing in a record made before it was kept),
/// `admin_tag`, `salt`, `admin_key_hash`, `invite_code_hash`, `created_at`, `removed_members` and `members` (the tags
/// that joined, in order; missing in a record made before joins were kept). A deleted one: `group_name`, `status`
/// "deleted", `deleted_at` and `deleted_by`. No group: empty. It stays JSON so that a save keeps every key it was
/// loaded with, in its place.
using GroupAdminRecord = Json;

/// The end of a group's stem, which no person's stem has: a person's files and a group's never share a name.
inline constexpr std::string_view GROUP_STEM_END = ".group";

/// Whether `stem` is a group's stem as the service names new groups: a cleaned name followed by `GROUP_STEM_END`.
bool is_group_stem(std::string_view stem);

class GroupName;

/// The record's file: the group's stem followed by "_admin.json", directly in the data folder.
Path _group_admin_sidecar_path(const GroupName& group);

/// The empty record when the file is missing or isn't JSON. Throws when it is there and can't be read as UTF-8 text,
/// or holds JSON of another kind.
GroupAdminRecord load_group_admin(const GroupName& group);

/// Replaces the file atomically, creating the data folder as needed. Throws when that fails.
void save_group_admin(const GroupName& group, const GroupAdminRecord& record);

/// Loads, lets `change` edit and saves, as one step that loses no other thread's change. Nothing is saved when
/// `change` throws or leaves the record as it was. Returns the record as it now stands.
GroupAdminRecord update_group_admin(const GroupName& group, const std::function<void(GroupAdminRecord&)>& change);

/// The record of the group whose files go by `stem`, the stem of a file in the data folder as a listing finds it: a
/// group's stem, or the cleaned name under which a group made before keeps its record. Empty for any other stem, which
/// no group's record lies under. Throws as `load_group_admin`.
GroupAdminRecord group_record_under(std::string_view stem);

/// Whether the group whose files go by `stem` was deleted: its record is a tombstone.
bool group_was_deleted(const std::string& stem);

/// The group's name as its creator typed it, else the name that its files go by.
std::string group_display_name(const GroupAdminRecord& record, std::string_view group_name);

/// What the record keeps in place of an admin key or an invite code.
std::string hash_group_secret(std::string_view secret, std::string_view salt);

}  // namespace orrivane
