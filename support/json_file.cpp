/*
 * Both readers turn a missing file into empty text, which goes through the same parse as real
 * content.
 */
#include "support/json_file.h"

#include <stdexcept>

#include "support/files.h"
#include "support/text.h"

namespace orrivane::json_file {

Json read(const Path& path) { return json::parse(files::read(path).value_or("")).value_or(nullptr); }

Json read_utf8(const Path& path) {
  const std::string content = files::read(path).value_or("");
  // Checked before parsing, which would turn such content into null.
  if (!text::is_valid_utf8(content)) throw std::runtime_error(fmt::format("{} is not UTF-8 text", path.string()));
  return json::parse(content).value_or(nullptr);
}

}  // namespace orrivane::json_file
