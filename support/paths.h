#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orrivane {

using Path = std::filesystem::path;

/// Where things are. None of these creates anything.
namespace paths {

Path home();
/// "~/.qrv-kg": the graphs and their side files.
Path data_folder();
/// `name` with each code point other than an ASCII letter or digit made "_", one for one.
std::string safe_name(std::string_view name);
/// Whether `name` can be a file's name as it stands and keep the file in its folder: no separator, no NUL, no leading
/// ".".
bool is_plain_file_name(std::string_view name);
/// A file directly in the data folder, whatever `name` holds: its `safe_name` followed by `suffix`.
Path in_data_folder(std::string_view name, std::string_view suffix);
/// Downloads that can be had again: "$XDG_CACHE_HOME/orrivane", else "~/.cache/orrivane".
Path cache_folder();
/// The folder of the running program.
Path program_folder();

/// Expands a leading "~" or "~/" and changes nothing else.
Path expand_home(std::string_view path);
/// The one spelling of a path: "~" expanded, absolute, and with links, "." and ".." resolved. It need not exist.
Path resolve(const Path& path);

/// The path with `suffix` appended to its file name.
Path with_suffix(Path path, std::string_view suffix);

}  // namespace paths
}  // namespace orrivane
