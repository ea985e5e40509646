#include "engine/core/reply_code.h"

#include <cstdint>
#include <set>

#include "support/text.h"

namespace orrivane {
namespace {

/// Emphasis and quotation marks that may stand around a label or a key.
constexpr std::string_view MARKUP = R"([\s*_#>"'“‘\[`]*)";

/// Group 1 is a denial directly before the name, if there is one.
constexpr std::string_view DENIAL = R"(((?:\b(?:not|no|neither|nor|never)|n['’]t)\s+(?:(?:a|an|the)\s+)?["'“‘*_]*)?)";

/// A name counts only whole: not as part of a longer word, nor of a longer name that joins it to another word by a
/// hyphen or an underscore ("non-principled conflict", "NON_PRINCIPLED_CONFLICT"). Emphasis around it ("_name_") is no
/// such word.
constexpr std::string_view NOT_JOINED_BEFORE = R"((?<![\p{L}\p{N}])(?<![\p{L}\p{N}][_\-]))";
constexpr std::string_view NOT_JOINED_AFTER = R"((?![_\-]?[\p{L}\p{N}]))";

/// The name as a pattern: its words joined by any run of blanks, hyphens or underscores.
std::string words_of(std::string_view name) {
  std::string pattern;
  bool separated = false;
  for (const char character : name) {
    if (character == ' ' || character == '-' || character == '_') {
      separated = true;
      continue;
    }
    if (separated && !pattern.empty()) pattern += R"([\s_\-]+)";
    separated = false;
    pattern += Regex::escape(std::string_view(&character, 1));
  }
  return pattern;
}

/// What follows `key` on each line of `reply` that begins with it, up to `most` of them.
std::vector<std::string> fields(std::string_view reply, std::string_view key, std::size_t most) {
  const bool colon = key.ends_with(':');
  const std::string_view word = colon ? key.substr(0, key.size() - 1) : key;
  const Regex line(fmt::format(R"((?i)^{}{}[*_]*\s*{}[*_]*\s*)", MARKUP, Regex::escape(word), colon ? ":" : ""));
  std::vector<std::string> found_on_lines;
  for (const std::string& candidate : text::lines(reply)) {
    if (found_on_lines.size() == most) break;
    if (const std::optional<Match> found = line.search(candidate)) {
      found_on_lines.push_back(text::strip(text::strip(candidate.substr(found->end)), "*_ "));
    }
  }
  return found_on_lines;
}

}  // namespace

std::optional<std::string> reply_field(std::string_view reply, std::string_view key) {
  std::vector<std::string> first = fields(reply, key, 1);
  if (first.empty()) return std::nullopt;
  return std::move(first.front());
}

std::vector<std::string> reply_fields(std::string_view reply, std::string_view key) {
  return fields(reply, key, SIZE_MAX);
}

bool reply_closes_with(std::string_view reply, std::string_view mark) {
  if (text::strip(text::strip(reply), "*_`").ends_with(mark)) return true;
  return std::ranges::any_of(text::lines(reply),
                             [&](const std::string& line) { return text::strip(text::strip(line), "*_`") == mark; });
}

ReplyCodeNames::ReplyCodeNames(const std::vector<std::pair<std::size_t, std::string_view>>& names) {
  for (const auto& [code, name] : names) {
    const std::string words = words_of(name);
    names_.push_back({
        .code = code,
        .anywhere = Regex(fmt::format(R"((?i){}{}{}{})", DENIAL, NOT_JOINED_BEFORE, words, NOT_JOINED_AFTER)),
        .leading = Regex(fmt::format(R"((?i)^{}{}[*_"'”’\]`]*\s*(?::|—|–|\s-\s))", MARKUP, words)),
    });
  }
}

std::optional<std::size_t> ReplyCodeNames::named_in(std::string_view place) const {
  std::set<std::size_t> named;
  std::set<std::size_t> asserted;
  for (const Name& name : names_) {
    for (const Match& match : name.anywhere.find_all(place)) {
      named.insert(name.code);
      if (match[1].empty()) asserted.insert(name.code);
    }
  }
  if (named.size() != 1 || asserted.empty()) return std::nullopt;
  return *asserted.begin();
}

std::optional<std::size_t> ReplyCodeNames::label_of(std::string_view place) const {
  for (const Name& name : names_) {
    if (name.leading.found_in(place)) return name.code;
  }
  return std::nullopt;
}

}  // namespace orrivane
