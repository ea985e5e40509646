/*
 * Fills a template by walking its source once, from one `{{` to the next. `slot_at` decides
 * whether a slot begins there; `fill` then copies either its value or a single brace and goes on
 * behind it.
 */
#include "support/prompt.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

namespace orrivane {
namespace {

constexpr std::string_view OPENING = "{{";
constexpr std::string_view CLOSING = "}}";

bool is_lower(char character) { return character >= 'a' && character <= 'z'; }
bool is_digit(char character) { return character >= '0' && character <= '9'; }

/// The name of the slot that `text` begins with, `{{` and `}}` left out; none when it begins with no slot.
std::optional<std::string_view> slot_at(std::string_view text) {
  if (!text.starts_with(OPENING)) return std::nullopt;
  text.remove_prefix(OPENING.size());
  if (text.empty() || !is_lower(text.front())) return std::nullopt;
  const auto end = std::ranges::find_if_not(
      text, [](char character) { return is_lower(character) || is_digit(character) || character == '_'; });
  const std::string_view name = text.substr(0, static_cast<std::size_t>(end - text.begin()));
  // The name must run right up to the closing braces, so `{{a b}}` and `{{a` stay ordinary text.
  if (!text.substr(name.size()).starts_with(CLOSING)) return std::nullopt;
  return name;
}

}  // namespace

std::string Prompt::fill(std::initializer_list<Slot> slots) const {
  std::string filled;
  filled.reserve(source_.size());
  std::string_view rest = source_;
  for (std::size_t at = rest.find(OPENING); at != rest.npos; at = rest.find(OPENING)) {
    filled.append(rest.substr(0, at));
    rest.remove_prefix(at);
    const std::optional<std::string_view> name = slot_at(rest);
    if (!name) {
      // Of braces such as "{{{", the slot, if any, begins at a later one.
      filled += rest.front();
      // Only one brace is passed: for `{{{a}}}` the first is copied, then `{{a}}` is filled, and
      // the last `}` ends up in the tail.
      rest.remove_prefix(1);
      continue;
    }
    // The first of two slots of one name wins, and slots that the text lacks are ignored.
    const auto* slot = std::ranges::find(slots, *name, &Slot::name);
    if (slot == slots.end()) throw std::logic_error(fmt::format("prompt '{}' needs the slot '{}'", name_, *name));
    filled.append(slot->value);
    rest.remove_prefix(OPENING.size() + name->size() + CLOSING.size());
  }
  filled.append(rest);
  return filled;
}

}  // namespace orrivane
