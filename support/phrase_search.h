#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orrivane {

/// Tells at once which of a fixed set of ASCII phrases, written in upper case, a text holds once it is upper-cased:
/// one pass over the text by an automaton of Aho and Corasick's, whose every state knows where each byte leads and
/// which phrases end there.
class PhraseSearch {
 public:
  using Found = std::uint64_t;  ///< A bit for each phrase, in the order given.
  static constexpr std::size_t MOST = 64;

  /// Throws std::logic_error for more than `MOST` phrases, or too long ones, or a phrase that is empty, outside ASCII
  /// or in lower case.
  explicit PhraseSearch(const std::vector<std::string_view>& phrases);

  /// The phrases that `text::upper(text)` holds. The text itself is read, its ASCII letters in either case, unless a
  /// character outside ASCII would change in upper case.
  Found in_upper_case_of(std::string_view text) const;

 private:
  void build_tree(const std::vector<std::string_view>& phrases);
  void link_states();
  Found in(std::string_view upper) const;

  /// Reads a stretch of text a byte at a time.
  struct Reader {
    const PhraseSearch& search;
    std::string_view text;
    std::uint32_t state = 0;
    Found found = 0;

    void step(std::size_t at) {
      state = search.next_[(state >> 1) + search.kind_of_[static_cast<std::uint8_t>(text[at])]];
      if ((state & 1) != 0) found |= search.ends_[(state >> 1) / search.kinds_];
    }
    Found rest(std::size_t from) {
      for (std::size_t at = from; at < text.size(); ++at) step(at);
      return found;
    }
  };

  std::array<std::uint8_t, 256> kind_of_{};  ///< Bytes that no phrase holds are of kind 0.
  std::size_t kinds_ = 1;
  std::size_t longest_ = 1;              ///< The longest phrase's length.
  std::vector<std::uint32_t> branches_;  ///< While building: each state's row of next states, by kind of byte.
  /// Each step's next row, doubled, and marked in its low bit where any phrase ends; small, so that the steps of a
  /// long text keep it near at hand.
  std::vector<std::uint16_t> next_;
  std::vector<Found> ends_;  ///< By state: the phrases that end there, those that end a suffix included.
};

}  // namespace orrivane
