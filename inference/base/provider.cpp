#include "inference/base/provider.h"

#include <utility>

namespace orrivane {
namespace {

/// Longest first, because DeepSeek's prefix begins two of the others.
constexpr std::array<std::pair<std::string_view, Provider>, 4> KEY_PREFIXES{{
    {"sk-proj-", Provider::OPENAI},
    {"sk-ant-", Provider::CLAUDE},
    {"AIza", Provider::GEMINI},
    {"sk-", Provider::DEEPSEEK},
}};

}  // namespace

std::optional<Provider> provider_for_key(std::string_view key) {
  if (key.empty()) return std::nullopt;
  for (const auto& [prefix, provider] : KEY_PREFIXES) {
    if (key.starts_with(prefix)) return provider;
  }
  return DEFAULT_USER_PROVIDER;
}

}  // namespace orrivane
