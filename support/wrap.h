#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane::text {

/// Lines of at most `width` characters, which must be positive. Every white-space character counts as a space. A line
/// breaks at spaces, which are dropped there, or after a hyphen inside a word; a word longer than a line is split. A
/// blank text gives no line.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

}  // namespace orrivane::text
