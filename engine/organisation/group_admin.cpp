/*
 * Keeps each group's record as a JSON file in the data folder and answers questions about it.
 * Callers who hold a GroupName and callers who hold only a file's stem end in the same loader, so
 * both get the same treatment of empty and malformed records. Edits that depend on the present
 * record go through update_group_admin, which holds a lock from the load to the save.
 */
#include "engine/organisation/group_admin.h"

#include <stdexcept>

#include "engine/organisation/person_name.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/json_file.h"
#include "support/text.h"

namespace orrivane {

bool is_group_stem(std::string_view stem) {
  // The second test refuses a stem that is the ending alone, with no name before it.
  if (!stem.ends_with(GROUP_STEM_END) || stem.size() == GROUP_STEM_END.size()) return false;
  const std::string_view cleaned = stem.substr(0, stem.size() - GROUP_STEM_END.size());
  return paths::safe_name(cleaned) == cleaned;
}

namespace {

Path record_at(std::string_view stem) { return paths::data_folder() / fmt::format("{}_admin.json", stem); }

GroupAdminRecord load_record_at(const Path& path) {
  const Json record = json_file::read_utf8(path);
  // A falsy value becomes an empty object, so that callers can look up keys without a check. Other
  // values that are not objects, such as a filled list, reach the throw below.
  if (!json::truthy(record)) return Json::object();
  if (!record.is_object()) throw std::runtime_error(fmt::format("{} does not hold a record", path.string()));
  return record;
}

}  // namespace

Path _group_admin_sidecar_path(const GroupName& group) { return record_at(group.stem()); }

GroupAdminRecord load_group_admin(const GroupName& group) { return load_record_at(_group_admin_sidecar_path(group)); }

void save_group_admin(const GroupName& group, const GroupAdminRecord& record) {
  files::replace(_group_admin_sidecar_path(group), json::indented(record));
}

GroupAdminRecord update_group_admin(const GroupName& group, const std::function<void(GroupAdminRecord&)>& change) {
  // Taken before the load: otherwise two threads could edit the same old record, and the later
  // save would drop the earlier change.
  const files::Lock lock(_group_admin_sidecar_path(group));
  const GroupAdminRecord before = load_group_admin(group);
  GroupAdminRecord record = before;
  change(record);
  if (record != before) save_group_admin(group, record);
  return record;
}

GroupAdminRecord group_record_under(std::string_view stem) {
  if (!is_group_stem(stem) && paths::safe_name(stem) != stem) return Json::object();
  return load_record_at(record_at(stem));
}

bool group_was_deleted(const std::string& stem) { return json::text(group_record_under(stem), "status") == "deleted"; }

std::string group_display_name(const GroupAdminRecord& record, std::string_view group_name) {
  return text::or_else(json::text(record, "display_name"), group_name);
}

std::string hash_group_secret(std::string_view secret, std::string_view salt) {
  // The salt comes first. Stored hashes match only while this order stays as it is.
  return crypto::sha256_hex(fmt::format("{}{}", salt, secret));
}

}  // namespace orrivane
