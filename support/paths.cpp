/*
 * Works out where the program's files live and turns names into file names. The folders start from
 * environment variables, with the user's account or a default as fallback, and are worked out anew
 * on each call, so a changed variable takes effect at once.
 */
#include "support/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

#include "support/crypto.h"
#include "support/text.h"

namespace orrivane::paths {
namespace {

Path from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

Path home() {
  if (Path folder = from_environment("HOME"); !folder.empty()) return folder;
  // The account is looked up once, and only when HOME is unset or empty; a failed look-up throws
  // and is tried again on the next call.
  static const Path of_account = [] {
    const passwd* account = getpwuid(getuid());
    if (!account) throw std::runtime_error("HOME is not set and this user has no home folder");
    return Path(account->pw_dir);
  }();
  return of_account;
}

Path data_folder() { return home() / ".qrv-kg"; }

bool is_printable_ascii(std::string_view name) {
  return std::ranges::all_of(name, [](char byte) { return byte == '\t' || (byte >= 0x20 && byte < 0x7f); });
}

std::string safe_name(std::string_view name) {
  std::string safe;
  for (const char32_t character : text::decode(name)) {
    safe += character < 0x80 && std::isalnum(static_cast<int>(character)) != 0 ? static_cast<char>(character) : '_';
  }
  if (is_printable_ascii(name)) return safe;
  // Letters of other scripts all become "_": the digest of the name as given keeps two such names apart.
  return safe + "_" + crypto::sha256_hex(name).substr(0, NAME_DIGEST_DIGITS);
}

bool is_plain_file_name(std::string_view name) {
  // The length is given because the literal holds a NUL, where it would otherwise end. Refusing a
  // leading dot also rules out "." and "..".
  return !name.empty() && !name.starts_with('.') &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_demo_stem(std::string_view stem) { return stem.starts_with("demo_"); }

Path in_data_folder(std::string_view name, std::string_view suffix) {
  return data_folder() / safe_name(name).append(suffix);
}

Path cache_folder() {
  const Path chosen = from_environment("XDG_CACHE_HOME");
  return (chosen.empty() ? home() / ".cache" : chosen) / "orrivane";
}

Path program_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

Path expand_home(std::string_view path) {
  // The rest is appended as text, "~/a" giving home followed by "/a"; joining with the path
  // operator would let the absolute "/a" replace home. "~name" stays as it is.
  return path == "~" || path.starts_with("~/") ? with_suffix(home(), path.substr(1)) : Path(path);
}

Path resolve(const Path& path) {
  // Expanded first, since `absolute` would place "~" under the current folder.
  return std::filesystem::weakly_canonical(std::filesystem::absolute(expand_home(path.native())));
}

Path with_suffix(Path path, std::string_view suffix) { return path += suffix; }

}  // namespace orrivane::paths
