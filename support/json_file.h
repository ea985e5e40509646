#pragma once

#include "support/json.h"
#include "support/paths.h"

/// A small file that holds one JSON value. A file that is there and can't be read is a std::system_error, as in
/// files::.
namespace orrivane::json_file {

/// Null when the file is missing or holds no JSON.
Json read(const Path& path);

/// The same, but a file that isn't UTF-8 text throws std::runtime_error, naming the file, instead of reading as null.
Json read_utf8(const Path& path);

}  // namespace orrivane::json_file
