#pragma once

#include <cstddef>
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
/// Whether `name` holds only printable ASCII and blanks.
bool is_printable_ascii(std::string_view name);
/// How many hexadecimal digits of a name's digest `safe_name` appends.
inline constexpr std::size_t NAME_DIGEST_DIGITS = 12;
/// `name` with each code point other than an ASCII letter or digit made "_", one for one. A name that holds anything
/// but printable ASCII and blanks also gets "_" and the first `NAME_DIGEST_DIGITS` digits of its SHA-256, so that no
/// two names share a file. Only ASCII letters, digits and "_" are returned, and a result is its own `safe_name`.
std::string safe_name(std::string_view name);
/// Whether `name` can be a file's name as it stands and keep the file in its folder: no separator, no NUL, no leading
/// ".".
bool is_plain_file_name(std::string_view name);
/// Whether the stem of a file in the data folder is a demonstration's: its prepared graphs and its visitors' copies
/// all begin with "demo_".
bool is_demo_stem(std::string_view stem);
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
