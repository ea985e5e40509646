#pragma once

#include <string>
#include <string_view>

#include "engine/core/gateway.h"
#include "search/rendering.h"

namespace orrivane {

/// The search library's synthesis, written by the current request's model.
inline std::string synthesize_for_user(const SearchResult& results, std::string_view query,
                                       std::string_view personal_brief) {
  return synthesize_for_user(results, query, personal_brief, [](const std::string& prompt) {
    return call_llm_text(prompt, {.call_type_override = CallType::COUNSEL, .max_tokens = 600, .temperature = 0.3});
  });
}

}  // namespace orrivane
