#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Rounding, printing and reading of numbers. For a fixed number of decimals use fmt's "{:.2f}", which rounds as
/// `round` does.
namespace orrivane::number {

/// Correct decimal rounding of the exact binary value, ties to even: 0.125 gives 0.12, and 2.675 gives 2.67.
double round(double value, int places);
/// The nearest integer, ties to even: 2.5 gives 2. The value must be finite and in range.
std::int64_t nearest(double value);

/// The shortest text that reads back as the same value, never like an integer: "1.0", "0.85", "1e-05".
std::string shortest(double value);

/// The whole text, less surrounding white space, as a finite decimal number.
std::optional<double> parse(std::string_view text);
std::optional<std::int64_t> parse_integer(std::string_view text);

/// A line made only of integers, with blanks or commas between them ("1 3", "2, 4"), as the numbers in it; nothing
/// when it holds anything else ("1 but not 3") or no number at all.
std::optional<std::vector<std::int64_t>> parse_integers(std::string_view text);

}  // namespace orrivane::number
