#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane::http {

/// A request's target, split first and decoded afterwards. Every text in it is valid UTF-8 without a NUL.
struct Target {
  std::vector<std::string> segments;         ///< "/a/b" is "a" and "b"; "/" is one empty segment. None holds a "/".
  std::map<std::string, std::string> query;  ///< Of a repeated name, the last value.

  /// Throws an Error with status 400 when the target is malformed, and 404 when a segment hides a "/".
  static Target parse(std::string_view target);
};

}  // namespace orrivane::http
