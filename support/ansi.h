#pragma once

#include <string>
#include <string_view>

/// A terminal's colours and styles.
namespace orrivane::ansi {

inline constexpr std::string_view RESET = "\033[0m";
inline constexpr std::string_view BOLD = "\033[1m";
inline constexpr std::string_view DIM = "\033[2m";
inline constexpr std::string_view RED = "\033[91m";
inline constexpr std::string_view GREEN = "\033[92m";
inline constexpr std::string_view YELLOW = "\033[93m";
inline constexpr std::string_view CYAN = "\033[96m";

/// The text in one style, with a reset after it.
std::string styled(std::string_view style, std::string_view text);

/// The text without any sequence of this kind, for a reader who has no terminal.
std::string strip(std::string_view text);

}  // namespace orrivane::ansi
