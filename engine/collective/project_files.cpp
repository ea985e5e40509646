/*
 * Leads from a project's name, as a person typed it, to the database file that holds it and to its
 * record inside. The first half turns names into keys by filtering characters and looks in the
 * projects folder for files under older keys; the second half compares the names stored in an open
 * file. Both halves are needed, because different names can share one key: finding a file does not
 * prove that it keeps the project asked for.
 */
#include "engine/collective/project_files.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "project_store/driver.h"
#include "support/text.h"

namespace orrivane {

// Filters whole code points, not bytes, so accented and non-Latin letters survive. Other
// characters vanish without a substitute: "My Project" gives MyProject, and "..." gives an empty
// key.
std::string project_key(std::string_view name) {
  std::u32string kept;
  for (const char32_t character : text::decode(name)) {
    if (text::is_letter_or_number(character) || character == U'-' || character == U'_') kept += character;
  }
  return text::encode(kept);
}

namespace {

/// The key that a project created under `display_name` got before keys were of its compatibility form.
std::string typed_key(std::string_view display_name) {
  // The replacements must come before `project_key`, which would drop blanks and slashes. "a b",
  // "a/b" and "a_b" all get the key a_b, which is why stored names are compared as well.
  return project_key(text::replace(text::replace(display_name, " ", "_"), "/", "_"));
}

/// The names of the projects that the file keeps, oldest first; none when it can't be read.
std::vector<std::string> names_kept_in(const Path& file) try {
  return ProjectDriver(file)
      .conn()
      .execute("MATCH (p:QrvProject) RETURN p.name AS name ORDER BY p.created_at, p.id")
      .texts("name");
} catch (const std::exception&) {
  return {};
}

}  // namespace

// The compatibility form comes first since it can itself yield characters to replace: a fullwidth
// slash becomes "/", then "_". In the other order it would simply be dropped from the key.
std::string creation_key(std::string_view display_name) { return typed_key(text::compatible(display_name)); }

bool same_project_name(std::string_view a, std::string_view b) { return text::compatible(a) == text::compatible(b); }

Path projects_folder() { return paths::data_folder() / "projects"; }

// Joins without checking. A key from `project_key` can't hold a separator, but a name used as it
// stands must have passed `is_plain_file_name` first.
Path project_file(std::string_view key) { return projects_folder() / (std::string(key) + ".db"); }

std::string kept_project_key(std::string_view name) {
  std::string key = creation_key(name);
  // With an error code `exists` reports false instead of throwing, so a file that can't be
  // examined counts as absent.
  std::error_code unreadable;
  if (key.empty() || std::filesystem::exists(project_file(key), unreadable)) return key;
  if (std::string typed = typed_key(name); std::filesystem::exists(project_file(typed), unreadable)) return typed;
  // Decomposing splits an accented letter into a base letter and a mark, and the key loses the
  // mark: "Café" gives Cafe. That is also the key of a project really called "Cafe", so the file
  // counts only if it keeps this very name.
  if (std::string apart = typed_key(text::decomposed(name));
      apart != key && std::filesystem::exists(project_file(apart), unreadable) &&
      std::ranges::any_of(names_kept_in(project_file(apart)),
                          [&](const std::string& kept) { return same_project_name(kept, name); })) {
    return apart;
  }
  return key;
}

std::string addressed_project_key(std::string_view name) {
  std::string key = kept_project_key(name);
  std::error_code unreadable;
  // A file under the regular key wins over one under the raw name. For "my.plan" the key is
  // myplan; my.plan.db is taken only when myplan.db is absent.
  if (paths::is_plain_file_name(name) && name != key && !std::filesystem::exists(project_file(key), unreadable) &&
      std::filesystem::exists(project_file(name), unreadable))
    return std::string(name);
  return key;
}

Path named_project_file(std::string_view name) {
  const std::string key = addressed_project_key(name);
  // Covers a name such as "!!!", whose key is empty and which has no file yet: its path is then
  // "!!!.db".
  return key.empty() && paths::is_plain_file_name(name) ? project_file(name) : project_file(key);
}

std::optional<std::string> other_project_kept_in(Connection& conn, std::string_view display_name) {
  for (std::string& kept :
       conn.execute("MATCH (p:QrvProject) RETURN p.name AS name ORDER BY p.created_at, p.id").texts("name")) {
    if (!same_project_name(kept, display_name)) return std::move(kept);
  }
  return std::nullopt;
}

std::string kept_project_name(Connection& conn, std::string_view display_name) {
  for (std::string& kept :
       conn.execute("MATCH (p:QrvProject) RETURN p.name AS name ORDER BY p.created_at, p.id").texts("name")) {
    if (same_project_name(kept, display_name)) return std::move(kept);
  }
  return std::string(display_name);
}

// Matches the name exactly, unlike the comparisons above, so a name typed otherwise finds nobody;
// `kept_project_name` gives the spelling to pass.
std::vector<std::string> participants_named_in(Connection& conn, std::string_view project_name) {
  return conn
      .execute(
          "MATCH (p:QrvProject), (part:QrvParticipant) WHERE p.name = $n AND part.project_id = p.id "
          "RETURN part.name AS name ORDER BY part.name",
          {{"n", std::string(project_name)}})
      .texts("name");
}

std::optional<std::string> find_project_id(Connection& conn, std::string_view name, std::string_view key) {
  // Oldest first: without an order the file would choose, and could choose another project on another read.
  const KuzuResult records =
      conn.execute("MATCH (p:QrvProject) RETURN p.id AS id, p.name AS name ORDER BY p.created_at, p.id");
  // Exact spelling is tried over all records before the looser comparison, so that an older record
  // typed differently can't hide the one named exactly.
  for (const Row& record : records) {
    if (record.text("name") == name) return record.text("id");
  }
  for (const Row& record : records) {
    if (same_project_name(record.text("name"), name)) return record.text("id");
  }
  // Reached by an address such as My_Project, which does not equal the stored "My Project" even in
  // compatibility form, since a blank is not an underscore.
  if (name == key && !records.empty()) return records.begin()->text("id");
  return std::nullopt;
}

std::string kept_under_another_message(std::string_view other, std::string_view key) {
  return fmt::format(
      "The project '{}' is already kept under the key {}, which this name also takes: give the new project another "
      "name.",
      other, key);
}

}  // namespace orrivane
