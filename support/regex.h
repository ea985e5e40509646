#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane {

/// One match. It owns its texts, so it may outlive the subject.
struct Match {
  std::size_t begin = 0;  ///< Byte offsets into the subject.
  std::size_t end = 0;
  std::vector<std::string> groups;  ///< The whole match first. A group that took no part is empty.

  const std::string& operator[](std::size_t group) const { return groups.at(group); }
};

/// A Perl-style pattern over UTF-8, with Unicode `\b`, `\s`, `\w` and case. Options go inline: `(?i)` ignores case,
/// `(?s)` lets "." cross lines and `(?m)` anchors at lines.
///
/// Immutable and safe from many threads; compile it once, as a constant. Matching never throws and never overflows
/// the stack: invalid UTF-8 matches nothing, and a search that hits the backtracking limit finds nothing.
class Regex {
 public:
  /// Throws std::invalid_argument for a malformed pattern.
  explicit Regex(std::string_view pattern);

  /// The pattern that matches exactly `literal`.
  static std::string escape(std::string_view literal);

  const std::string& pattern() const { return pattern_; }

  /// The leftmost match that begins at or after the byte offset `from`.
  std::optional<Match> search(std::string_view subject, std::size_t from = 0) const;
  bool found_in(std::string_view subject) const { return search(subject).has_value(); }
  /// Every match, left to right, none overlapping.
  std::vector<Match> find_all(std::string_view subject) const;

  /// Replaces every match. In `replacement`, `\1` to `\9` stand for groups, so it must not hold outside text.
  std::string replace(std::string_view subject, std::string_view replacement) const;
  std::string replace(std::string_view subject, const std::function<std::string(const Match&)>& replacement) const;
  /// The pieces between the matches, empty ones included.
  std::vector<std::string> split(std::string_view subject) const;

 private:
  struct Compiled;

  std::string pattern_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace orrivane
