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

/// The most attempts that a provider's relay makes at one of the engine's calls before the call fails: what a wait on
/// the model may promise. Gemini makes as many as the call's own `max_attempts`, whose default is this and which no
/// call of the engine's raises; a light call allows one.
constexpr int most_attempts(Provider provider) {
  switch (provider) {
    case Provider::VERTEX:
      return 4;
    case Provider::GEMINI:
      return 3;
    default:
      return 6;
  }
}

/// The provider that a person's own key belongs to, by its prefix; never Vertex. Nothing for the empty key.
std::optional<Provider> provider_for_key(std::string_view key);

}  // namespace orrivane
