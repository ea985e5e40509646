/*
 * Joins a name's log from its earlier files and its own, then adds to it, reads its last entries
 * or hands it to another name, under a `files::Lock` on the name's path. Writers replace the
 * name's own file first and only then remove the earlier ones, so a write that throws leaves the
 * old files in place.
 */
#include "engine/organisation/precedents.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "engine/organisation/member_key.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

// An entry starts at a line break followed by "## ", so the value "x\n## y" becomes "x ## y" and
// stays inside its own entry.
std::string on_one_line(std::string_view value) { return text::replace(text::replace(value, "\r", " "), "\n", " "); }

std::string read_log(const Path& path) {
  // The system would end the path there, and so open another file.
  if (path.native().find('\0') != std::string::npos) throw std::invalid_argument("the name holds a NUL character");
  return files::read(path).value_or("");
}

// The line break put in front lets the first heading split like the rest: "## A\n\n## B" gives the
// pieces "", "A\n" and "B", and the blank one is dropped.
std::vector<std::string> entries_of(const std::string& log) {
  if (!text::is_valid_utf8(log)) throw std::runtime_error("the log is not UTF-8 text");
  std::vector<std::string> entries;
  for (const std::string& piece : text::split('\n' + text::strip(log), "\n## ")) {
    if (!text::is_blank(piece)) entries.push_back("## " + text::strip(piece));
  }
  return entries;
}

constexpr std::string_view SUFFIX = "_precedents.md";

/// The whole log of a name: what lies under its earlier file names, then what lies under its own.
std::string whole_log(const PersonName& org_name) {
  std::string log;
  // Earlier files come first, so that `lists::last` finds the entries of the name's own file at
  // the end.
  for (const Path& earlier : org_name.earlier_files(SUFFIX)) log += read_log(earlier);
  return log + read_log(_org_precedent_path(org_name));
}

/// Removes the earlier files of the name, once what they held is in the name's own file.
void forget_earlier_files(const PersonName& org_name) {
  for (const Path& earlier : org_name.earlier_files(SUFFIX)) {
    if (earlier != _org_precedent_path(org_name)) std::filesystem::remove(earlier);
  }
}

}  // namespace

Path _org_precedent_path(const PersonName& org_name) {
  files::create_folders(paths::data_folder());
  return paths::data_folder() / (org_name.stem() + std::string(SUFFIX));
}

void append_org_precedent(const PersonName& org_name, std::string_view maxim, std::string_view proposer,
                          std::string_view verdict, std::string_view reason) {
  const Path path = _org_precedent_path(org_name);
  const std::string entry =
      fmt::format("\n## {}\n**Rule tested:** {}\n**Proposer:** {}\n**Verdict:** {}\n**Structural reason:** {}\n",
                  clock::format_local("%Y-%m-%d %H:%M"), on_one_line(maxim), on_one_line(proposer),
                  on_one_line(verdict), on_one_line(reason));
  guarded("[PRECEDENT LOG]: Write failed: ", [&] {
    // Held from reading to replacing: two appends that read the same log would otherwise each
    // write it back with only their own entry.
    const files::Lock lock(path);
    files::replace(path, whole_log(org_name) + entry);
    forget_earlier_files(org_name);
  });
}

std::string load_org_precedents(const PersonName& org_name, std::size_t n) {
  std::vector<std::string> entries;
  guarded("[PRECEDENT LOG]: Read failed: ", [&] {
    const files::Lock lock(_org_precedent_path(org_name));
    entries = lists::last(entries_of(whole_log(org_name)), n);
  });
  if (entries.empty()) return "";
  return fmt::format("PRIOR RULE HISTORY FOR THIS ORGANISATION (last {} verdict(s) — read-only context):\n\n{}",
                     entries.size(), text::join(entries, "\n\n"));
}

void move_org_precedents(const PersonName& from, const PersonName& to) {
  const Path source = _org_precedent_path(from);
  const Path target = _org_precedent_path(to);
  if (source == target && from.earlier_files(SUFFIX).empty()) return;
  // Locked in path order, so that moves from A to B and from B to A both take A first and can't
  // wait on each other.
  const files::Lock first(std::min(source, target));
  const files::Lock second(std::max(source, target));
  const std::string moved = whole_log(from);
  if (moved.empty()) return;
  // With one path for both names, `moved` already holds that file's text, and adding
  // `whole_log(to)` would double it.
  files::replace(target, (source == target ? "" : whole_log(to)) + moved);
  if (source != target) {
    std::filesystem::remove(source);
    forget_earlier_files(to);
  }
  forget_earlier_files(from);
}

}  // namespace orrivane
