/*
 * Decides by file name which entries of the data folder go with one owner. owned_side_entries()
 * works on a single sorted listing: it sets aside what belongs to longer graph names, then settles
 * the calibration records by a rule of their own. database_entries() tests a few fixed names and
 * needs no listing.
 */
#include "api/identities/file_sets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "api/core/side_files.h"
#include "engine/moral_test/calibration.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::vector<std::string> entry_names() {
  std::vector<std::string> names;
  std::error_code error;
  // A listing that fails partway gives the names read until then.
  for (std::filesystem::directory_iterator entry(paths::data_folder(), error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

/// The name that a known suffix leaves of the entry; the entry itself when none fits.
std::string_view owner_by_suffix(std::string_view entry) {
  for (const std::string_view suffix : NAMED_FILE_SUFFIXES) {
    if (suffix.starts_with('.')) continue;
    // The size test keeps an entry that is nothing but a suffix from having an empty owner. The
    // first fit wins, so the order of the suffixes counts where one ends with another.
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) return entry.substr(0, entry.size() - suffix.size());
  }
  return entry;
}

}  // namespace

std::vector<Path> owned_side_entries(std::string_view name) {
  const std::string prefix = std::string(name) + "_";
  const std::vector<std::string> names = entry_names();
  std::vector<std::string> other_graphs;
  for (const std::string& entry : names) {
    // For "team", "team_east.db" (12 > 5 + 3) makes "team_east" another graph, while "team_.db"
    // (8) names none.
    if (entry.starts_with(prefix) && entry.ends_with(".db") && entry.size() > prefix.size() + 3) {
      other_graphs.push_back(entry.substr(0, entry.size() - 3));
    }
  }
  const auto of_other_graph = [&](std::string_view entry) {
    return std::ranges::any_of(other_graphs, [&](const std::string& graph) {
      return entry.starts_with(graph + ".db") || entry.starts_with(graph + "_");
    });
  };
  std::vector<Path> owned;
  for (const std::string& entry : names) {
    if (!entry.starts_with(prefix) || of_other_graph(entry)) continue;
    const std::string_view owner = owner_by_suffix(entry);
    // An entry without a known suffix belongs to `name` by its prefix alone.
    if (owner != entry && owner != name) continue;
    owned.push_back(paths::data_folder() / entry);
  }
  // The calibration record goes by the key of the graph's maker, or by the name in lower case where it was made so
  // before: either may lie under another spelling, and one that another graph may reach is that graph's too.
  const std::string name_text(name);
  const Path records[]{_user_calibration_path(calibration_name(name_text)), _user_calibration_path(name_text)};
  for (const Path& record : records) {
    // Taken out even if its prefix let it in, since another graph's claim outweighs that. This
    // also leaves one copy when both paths are the same.
    std::erase(owned, record);
    const bool shared = std::ranges::any_of(names, [&](std::string_view entry) {
      if (!entry.ends_with(".db") || entry.substr(0, entry.size() - 3) == name) return false;
      const std::string other(entry.substr(0, entry.size() - 3));
      return _user_calibration_path(calibration_name(other)) == record || _user_calibration_path(other) == record;
    });
    if (!shared && std::filesystem::exists(record) && std::ranges::find(owned, record) == owned.end()) {
      owned.push_back(record);
    }
  }
  std::ranges::sort(owned);
  return owned;
}

std::vector<Path> database_entries(std::string_view name) {
  std::vector<Path> entries;
  for (const std::string_view suffix : DATABASE_SUFFIXES) {
    const Path entry = paths::data_folder() / fmt::format("{}{}", name, suffix);
    std::error_code unreadable;
    // symlink_status() doesn't follow links, so a link whose target is gone still counts as an
    // entry. One whose status can't be read is left out.
    if (std::filesystem::exists(std::filesystem::symlink_status(entry, unreadable))) entries.push_back(entry);
  }
  return entries;
}

}  // namespace orrivane
