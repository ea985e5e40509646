/*
 * Turns text into numbers and back. The parsers share one template, which accepts a text only when
 * all of it is a number and reports failure as an empty optional.
 */
#include "support/number.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "support/text.h"

namespace orrivane::number {
namespace {

template <class Number>
std::optional<Number> read_whole(std::string_view source) {
  std::string digits = text::strip(source);
  // `from_chars` takes no leading plus, so one is dropped; "+-5" keeps its own and is refused.
  if (digits.starts_with('+') && !digits.starts_with("+-")) digits.erase(0, 1);
  Number value{};
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

// Infinity and NaN print as words that `parse` refuses, so they come back unchanged.
double round(double value, int places) { return parse(fmt::format("{:.{}f}", value, places)).value_or(value); }

std::int64_t nearest(double value) { return std::llrint(value); }

std::string shortest(double value) {
  const std::string digits = fmt::to_string(value);
  return digits.find_first_not_of("-0123456789") == digits.npos ? digits + ".0" : digits;
}

std::optional<double> parse(std::string_view text) {
  const std::optional<double> value = read_whole<double>(text);
  // `from_chars` also reads "inf" and "nan", which are turned away here.
  return value && std::isfinite(*value) ? value : std::nullopt;
}

std::optional<std::int64_t> parse_integer(std::string_view text) { return read_whole<std::int64_t>(text); }

std::optional<std::vector<std::int64_t>> parse_integers(std::string_view text) {
  std::vector<std::int64_t> numbers;
  for (const std::string& word : text::words(text::replace(text, ",", " "))) {
    const std::optional<std::int64_t> number = parse_integer(word);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

}  // namespace orrivane::number
