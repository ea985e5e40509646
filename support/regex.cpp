/*
 * Compiles a pattern once with PCRE2 and runs it over byte ranges of a subject. `find_all` repeats
 * `search` from the end of the last match, and replacing and splitting work from the list it
 * returns, copying the text between matches.
 */
#include "support/regex.h"

#include <array>
#include <cctype>
#include <stdexcept>

// Must precede pcre2.h, which maps its generic names to the 8-bit library by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fmt/format.h>
#include <pcre2.h>

#include "support/text.h"

namespace orrivane {
namespace {

template <auto release>
struct Release {
  void operator()(auto* handle) const { release(handle); }
};

// An empty view may hold a null pointer, so a real empty string stands in for it.
PCRE2_SPTR bytes_of(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data()); }

std::string describe(int error) {
  std::array<PCRE2_UCHAR, 256> message{};
  pcre2_get_error_message(error, message.data(), message.size());
  return reinterpret_cast<const char*>(message.data());
}

std::string expand(std::string_view replacement, const Match& match) {
  std::string result;
  for (std::size_t index = 0; index < replacement.size(); ++index) {
    const char next = index + 1 < replacement.size() ? replacement[index + 1] : '\0';
    if (replacement[index] == '\\' && next >= '1' && next <= '9') {
      // Steps over the digit as well. A group that the pattern has but that took no part adds
      // nothing, while a number beyond the pattern's groups makes `groups.at` throw
      // std::out_of_range.
      result += match[replacement[++index] - '0'];
    } else {
      result += replacement[index];
    }
  }
  return result;
}

}  // namespace

struct Regex::Compiled {
  std::unique_ptr<pcre2_code, Release<pcre2_code_free>> code;
};

Regex::Regex(std::string_view pattern) : pattern_(pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  constexpr std::uint32_t OPTIONS = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  Compiled compiled;
  compiled.code.reset(pcre2_compile(bytes_of(pattern), pattern.size(), OPTIONS, &error, &offset, nullptr));
  if (!compiled.code) throw std::invalid_argument(fmt::format("{} at {} in /{}/", describe(error), offset, pattern));
  pcre2_jit_compile(compiled.code.get(), PCRE2_JIT_COMPLETE);  // Where this fails, the interpreter serves.
  // Copies of a `Regex` share this one compiled code, which is const from here on.
  compiled_ = std::make_shared<const Compiled>(std::move(compiled));
}

std::string Regex::escape(std::string_view literal) {
  std::string pattern;
  for (const char byte : literal) {
    // PCRE2 takes a backslash before ASCII punctuation as making it literal; before a letter or
    // digit it could start an escape such as `\d`, so those stay bare.
    if (std::ispunct(static_cast<unsigned char>(byte)) != 0) pattern += '\\';
    pattern += byte;
  }
  return pattern;
}

std::optional<Match> Regex::search(std::string_view subject, std::size_t from) const {
  const pcre2_code* code = compiled_->code.get();
  // Each search has match data of its own, since matching writes to it while the compiled code is
  // shared.
  const std::unique_ptr<pcre2_match_data, Release<pcre2_match_data_free>> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  const auto run = [&](std::uint32_t options) {
    return pcre2_match(code, bytes_of(subject), subject.size(), from, options, data.get(), nullptr);
  };
  int outcome = run(0);
  if (outcome == PCRE2_ERROR_JIT_STACKLIMIT) outcome = run(PCRE2_NO_JIT);  // The interpreter backtracks on the heap.
  // No match and an error, such as a limit reached, both come out as none.
  if (outcome <= 0) return std::nullopt;

  const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
  Match match{.begin = offsets[0], .end = offsets[1]};
  match.groups.resize(pcre2_get_ovector_count(data.get()));
  // `outcome` is one more than the highest group that was set. For `(a)|(b)` on "a" it is 2, and
  // group 2 stays empty from the resize; on "b" it is 3, and group 1 is skipped as unset.
  for (int group = 0; group < outcome; ++group, offsets += 2) {
    if (offsets[0] != PCRE2_UNSET) match.groups[group] = subject.substr(offsets[0], offsets[1] - offsets[0]);
  }
  return match;
}

std::vector<Match> Regex::find_all(std::string_view subject) const {
  std::vector<Match> matches;
  for (std::size_t from = 0; std::optional<Match> match = search(subject, from);) {
    const bool empty = match->begin == match->end;
    from = match->end;
    matches.push_back(std::move(*match));
    if (empty && from == subject.size()) break;
    // An empty match would be found again at the same place, so the search moves on by one whole
    // character: `x*` on "é" matches at 0 and then at 2, the end, where the loop breaks.
    if (empty) from += text::first(subject.substr(from), 1).size();
  }
  return matches;
}

std::string Regex::replace(std::string_view subject, std::string_view replacement) const {
  return replace(subject, [&](const Match& match) { return expand(replacement, match); });
}

std::string Regex::replace(std::string_view subject,
                           const std::function<std::string(const Match&)>& replacement) const {
  std::string result;
  std::size_t copied = 0;
  // The matches are all found before the first replacement is made, so replaced text is not
  // searched.
  for (const Match& match : find_all(subject)) {
    result += subject.substr(copied, match.begin - copied);
    result += replacement(match);
    copied = match.end;
  }
  return result.append(subject.substr(copied));
}

std::vector<std::string> Regex::split(std::string_view subject) const {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (const Match& match : find_all(subject)) {
    pieces.emplace_back(subject.substr(start, match.begin - start));
    start = match.end;
  }
  // Comes even when nothing is left, so there is one piece more than there are matches.
  pieces.emplace_back(subject.substr(start));
  return pieces;
}

}  // namespace orrivane
