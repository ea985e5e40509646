#include "support/phrase_search.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/text.h"

namespace orrivane {
namespace {

std::uint8_t byte_of(char character) { return static_cast<std::uint8_t>(character); }

}  // namespace

PhraseSearch::PhraseSearch(const std::vector<std::string_view>& phrases) {
  if (phrases.size() > MOST) throw std::logic_error("Too many phrases for one search");
  for (const std::string_view phrase : phrases) {
    if (phrase.empty()) throw std::logic_error("A phrase to search for is empty");
    longest_ = std::max(longest_, phrase.size());
    for (const char character : phrase) {
      if (byte_of(character) >= 0x80 || (character >= 'a' && character <= 'z')) {
        throw std::logic_error("A phrase to search for is written in ASCII and in upper case");
      }
      std::uint8_t& kind = kind_of_[byte_of(character)];
      if (kind == 0) kind = static_cast<std::uint8_t>(kinds_++);
    }
  }
  for (char letter = 'a'; letter <= 'z'; ++letter) kind_of_[byte_of(letter)] = kind_of_[byte_of(letter - 'a' + 'A')];
  build_tree(phrases);
  link_states();
}

PhraseSearch::Found PhraseSearch::in_upper_case_of(std::string_view text) const {
  // Where only ASCII letters would change, the upper-cased text is the text itself with its letters read in either
  // case, as their kinds read them.
  return text::upper_changes_only_ascii(text) ? in(text) : in(text::upper(text));
}

PhraseSearch::Found PhraseSearch::in(std::string_view upper) const {
  // Each step waits on the one before it, so four stretches of the text are read side by side, each reaching into
  // the next by the longest phrase less a byte: a phrase that starts in one stretch ends in it.
  const std::size_t length = upper.size() / 4 + 1;
  const auto stretch = [&](std::size_t index) {
    return upper.substr(std::min(upper.size(), index * length), length + longest_ - 1);
  };
  Reader first{*this, stretch(0)};
  Reader second{*this, stretch(1)};
  Reader third{*this, stretch(2)};
  Reader fourth{*this, stretch(3)};
  const std::size_t together = std::min({first.text.size(), second.text.size(), third.text.size(), fourth.text.size()});
  for (std::size_t at = 0; at < together; ++at) {
    first.step(at);
    second.step(at);
    third.step(at);
    fourth.step(at);
  }
  return first.rest(together) | second.rest(together) | third.rest(together) | fourth.rest(together);
}

/// A tree of the phrases' prefixes, the empty one first as state 0; a missing branch leads to 0 for now.
void PhraseSearch::build_tree(const std::vector<std::string_view>& phrases) {
  branches_.assign(kinds_, 0);
  ends_.assign(1, 0);
  for (std::size_t index = 0; index < phrases.size(); ++index) {
    std::uint32_t state = 0;
    for (const char character : phrases[index]) {
      const std::size_t slot = state * kinds_ + kind_of_[byte_of(character)];
      if (branches_[slot] == 0) {
        branches_[slot] = static_cast<std::uint32_t>(ends_.size());
        ends_.push_back(0);
        branches_.resize(ends_.size() * kinds_, 0);
      }
      state = branches_[slot];
    }
    ends_[state] |= Found{1} << index;
  }
}

/// Leads each missing branch where the longest prefix that ends what was read goes on, and gives each state the phrases
/// that end in it. States are visited shortest first, so that the row that each one borrows from is complete.
void PhraseSearch::link_states() {
  std::vector<std::uint32_t> longest_suffix(ends_.size(), 0);
  std::deque<std::uint32_t> waiting;
  for (std::size_t kind = 0; kind < kinds_; ++kind) {
    if (branches_[kind] != 0) waiting.push_back(branches_[kind]);
  }
  while (!waiting.empty()) {
    const std::uint32_t state = waiting.front();
    waiting.pop_front();
    for (std::size_t kind = 0; kind < kinds_; ++kind) {
      std::uint32_t& branch = branches_[state * kinds_ + kind];
      const std::uint32_t borrowed = branches_[longest_suffix[state] * kinds_ + kind];
      if (branch == 0) {
        branch = borrowed;
        continue;
      }
      longest_suffix[branch] = borrowed;
      ends_[branch] |= ends_[borrowed];
      waiting.push_back(branch);
    }
  }
  if (branches_.size() > std::numeric_limits<std::uint16_t>::max() / 2) {
    throw std::logic_error("Too many phrases for one search");
  }
  next_.resize(branches_.size());
  for (std::size_t slot = 0; slot < branches_.size(); ++slot) {
    const std::uint32_t state = branches_[slot];
    next_[slot] = static_cast<std::uint16_t>(state * kinds_ << 1 | (ends_[state] != 0 ? 1U : 0U));
  }
  branches_ = {};
}

}  // namespace orrivane
