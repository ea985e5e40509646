#include "engine/organisation/group_admin.h"

#include <stdexcept>

#include "support/crypto.h"
#include "support/files.h"
#include "support/json_file.h"
#include "support/text.h"

namespace orrivane {

bool is_group_stem(std::string_view stem) {
  if (!stem.ends_with(GROUP_STEM_END) || stem.size() == GROUP_STEM_END.size()) return false;
  const std::string_view cleaned = stem.substr(0, stem.size() - GROUP_STEM_END.size());
  return paths::safe_name(cleaned) == cleaned;
}

Path _group_admin_sidecar_path(std::string_view group_name) {
  if (is_group_stem(group_name)) return paths::data_folder() / fmt::format("{}_admin.json", group_name);
  return paths::in_data_folder(group_name, "_admin.json");
}

GroupAdminRecord load_group_admin(std::string_view group_name) {
  const Path path = _group_admin_sidecar_path(group_name);
  const Json record = json_file::read_utf8(path);
  if (!json::truthy(record)) return Json::object();
  if (!record.is_object()) throw std::runtime_error(fmt::format("{} does not hold a record", path.string()));
  return record;
}

void save_group_admin(std::string_view group_name, const GroupAdminRecord& record) {
  files::replace(_group_admin_sidecar_path(group_name), json::indented(record));
}

GroupAdminRecord update_group_admin(std::string_view group_name, const std::function<void(GroupAdminRecord&)>& change) {
  const files::Lock lock(_group_admin_sidecar_path(group_name));
  const GroupAdminRecord before = load_group_admin(group_name);
  GroupAdminRecord record = before;
  change(record);
  if (record != before) save_group_admin(group_name, record);
  return record;
}

GroupAdminRecord group_record_under(std::string_view stem) {
  if (!is_group_stem(stem) && paths::safe_name(stem) != stem) return Json::object();
  return load_group_admin(stem);
}

bool group_was_deleted(const std::string& stem) { return json::text(group_record_under(stem), "status") == "deleted"; }

std::string group_display_name(const GroupAdminRecord& record, std::string_view group_name) {
  return text::or_else(json::text(record, "display_name"), group_name);
}

std::string hash_group_secret(std::string_view secret, std::string_view salt) {
  return crypto::sha256_hex(fmt::format("{}{}", salt, secret));
}

}  // namespace orrivane
