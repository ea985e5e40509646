#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/lists.h"
#include "support/prompt.h"
#include "support/text.h"

/// The optional blocks and the lists of the dialogue's prompts. Each is empty when it has nothing to show.
namespace orrivane::prompt_parts {

inline std::string block(std::string_view before, std::string_view body, std::string_view after) {
  return body.empty() ? "" : fmt::format("{}{}{}", before, body, after);
}

/// `frame` has the one slot `body`.
inline std::string block(const Prompt& frame, std::string_view body) {
  return body.empty() ? "" : frame.fill({{"body", body}});
}

/// One item to a line, each after `lead`.
inline std::string bulleted(std::string_view lead, const std::vector<std::string>& items) {
  return text::join(lists::map(items, [&](const std::string& item) { return std::string(lead) + item; }), "\n");
}

/// One item to a line, indented and counted from 1.
inline std::string numbered(const std::vector<std::string>& items) {
  int count = 0;
  return text::join(lists::map(items, [&](const std::string& item) { return fmt::format("  {}. {}", ++count, item); }),
                    "\n");
}

}  // namespace orrivane::prompt_parts
