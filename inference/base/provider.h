#pragma once

#include <optional>
#include <string_view>

#include "support/vocabulary.h"

namespace orrivane {

enum class Provider { VERTEX, GEMINI, CLAUDE, OPENAI, DEEPSEEK };
constexpr auto names_of(Provider) { return std::array{"vertex", "gemini", "claude", "openai", "deepseek"}; }

/// Takes a person's key of no known form, so that it never falls through to the operator's account.
constexpr Provider DEFAULT_USER_PROVIDER = Provider::GEMINI;
constexpr Provider DEFAULT_DEPLOYER_PROVIDER = Provider::VERTEX;

/// The provider that a person's own key belongs to, by its prefix; never Vertex. Nothing for the empty key.
std::optional<Provider> provider_for_key(std::string_view key);

}  // namespace orrivane
