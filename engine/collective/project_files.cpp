#include "engine/collective/project_files.h"

#include <filesystem>

#include "support/text.h"

namespace orrivane {

std::string project_key(std::string_view name) {
  std::u32string kept;
  for (const char32_t character : text::decode(name)) {
    if (text::is_letter_or_number(character) || character == U'-' || character == U'_') kept += character;
  }
  return text::encode(kept);
}

std::string creation_key(std::string_view display_name) {
  return project_key(text::replace(text::replace(display_name, " ", "_"), "/", "_"));
}

Path projects_folder() { return paths::data_folder() / "projects"; }

Path project_file(std::string_view key) { return projects_folder() / (std::string(key) + ".db"); }

std::string addressed_project_key(std::string_view name) {
  std::string key = creation_key(name);
  if (!paths::is_plain_file_name(name) || name == key) return key;
  std::error_code unreadable;
  if (!std::filesystem::exists(project_file(key), unreadable) &&
      std::filesystem::exists(project_file(name), unreadable))
    return std::string(name);
  return key;
}

Path named_project_file(std::string_view name) {
  const std::string key = addressed_project_key(name);
  return key.empty() && paths::is_plain_file_name(name) ? project_file(name) : project_file(key);
}

std::optional<std::string> other_project_kept_in(Connection& conn, std::string_view display_name) {
  const std::optional<Row> other =
      conn.execute("MATCH (p:QrvProject) WHERE p.name <> $n RETURN p.name AS name ORDER BY p.created_at, p.id LIMIT 1",
                   {{"n", std::string(display_name)}})
          .single();
  if (!other) return std::nullopt;
  return other->text("name");
}

std::optional<std::string> find_project_id(Connection& conn, std::string_view name) {
  std::optional<Row> found =
      conn.execute("MATCH (p:QrvProject) WHERE p.name = $n RETURN p.id AS id LIMIT 1", {{"n", std::string(name)}})
          .single();
  // Without an order the file would choose, and could choose another project on another read.
  if (!found)
    found = conn.execute("MATCH (p:QrvProject) RETURN p.id AS id ORDER BY p.created_at, p.id LIMIT 1").single();
  if (!found) return std::nullopt;
  return found->text("id");
}

}  // namespace orrivane
