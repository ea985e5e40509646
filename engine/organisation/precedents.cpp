#include "engine/organisation/precedents.h"

#include <stdexcept>

#include "support/clock.h"
#include "support/files.h"
#include "support/guarded.h"
#include "support/lists.h"
#include "support/text.h"

namespace orrivane {
namespace {

std::string on_one_line(std::string_view value) { return text::replace(text::replace(value, "\r", " "), "\n", " "); }

std::string read_log(const Path& path) {
  // The system would end the path there, and so open another file.
  if (path.native().find('\0') != std::string::npos) throw std::invalid_argument("the name holds a NUL character");
  return files::read(path).value_or("");
}

std::vector<std::string> entries_of(const std::string& log) {
  if (!text::is_valid_utf8(log)) throw std::runtime_error("the log is not UTF-8 text");
  std::vector<std::string> entries;
  for (const std::string& piece : text::split('\n' + text::strip(log), "\n## ")) {
    if (!text::is_blank(piece)) entries.push_back("## " + text::strip(piece));
  }
  return entries;
}

}  // namespace

Path _org_precedent_path(std::string_view org_name) {
  files::create_folders(paths::data_folder());
  return paths::data_folder() / (text::replace(text::replace(org_name, "/", "_"), " ", "_") + "_precedents.md");
}

void append_org_precedent(std::string_view org_name, std::string_view maxim, std::string_view proposer,
                          std::string_view verdict, std::string_view reason) {
  const Path path = _org_precedent_path(org_name);
  const std::string entry =
      fmt::format("\n## {}\n**Rule tested:** {}\n**Proposer:** {}\n**Verdict:** {}\n**Structural reason:** {}\n",
                  clock::format_local("%Y-%m-%d %H:%M"), on_one_line(maxim), on_one_line(proposer),
                  on_one_line(verdict), on_one_line(reason));
  guarded("[PRECEDENT LOG]: Write failed: ", [&] {
    const files::Lock lock(path);
    files::replace(path, read_log(path) + entry);
  });
}

std::string load_org_precedents(std::string_view org_name, std::size_t n) {
  const Path path = _org_precedent_path(org_name);
  std::vector<std::string> entries;
  guarded("[PRECEDENT LOG]: Read failed: ", [&] { entries = lists::last(entries_of(read_log(path)), n); });
  if (entries.empty()) return "";
  return fmt::format("PRIOR RULE HISTORY FOR THIS ORGANISATION (last {} verdict(s) — read-only context):\n\n{}",
                     entries.size(), text::join(entries, "\n\n"));
}

}  // namespace orrivane
