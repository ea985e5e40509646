#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

namespace orrivane {

/// An enum whose values have names. It opts in with a `names_of` beside it that lists them in order, and can then
/// be parsed, formatted and written as JSON:
///
///     enum class Track { INDIVIDUAL, ORG };
///     constexpr auto names_of(Track) { return std::array{"individual", "org"}; }
template <class Enum>
concept Vocabulary = std::is_enum_v<Enum> && requires(Enum value) {
  names_of(value);
};

template <Vocabulary Enum>
constexpr std::string_view name_of(Enum value) {
  return names_of(value)[static_cast<std::size_t>(value)];
}

/// The value of exactly this name.
template <Vocabulary Enum>
constexpr std::optional<Enum> named(std::string_view name) {
  constexpr auto names = names_of(Enum{});
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (name == names[index]) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

}  // namespace orrivane

template <orrivane::Vocabulary Enum>
struct fmt::formatter<Enum> : fmt::formatter<std::string_view> {
  auto format(Enum value, fmt::format_context& context) const {
    return fmt::formatter<std::string_view>::format(orrivane::name_of(value), context);
  }
};
