/*
 * Decodes both texts to code points, indexes the second by character, and works through a stack of
 * paired ranges. For each pair it finds the longest common run of indexed characters, grows it at
 * both ends, counts it, and pushes what lies before and after it. A pair with no match ends its
 * branch.
 */
#include "support/gestalt.h"

#include <unordered_map>
#include <vector>

#include "support/text.h"

namespace orrivane {
namespace {

/// A half-open range of each text.
struct Ranges {
  std::size_t a_begin, a_end, b_begin, b_end;
};

struct Block {
  std::size_t a, b, size;
};

/// Where each character stands in a text, ascending.
using Positions = std::unordered_map<char32_t, std::vector<std::size_t>>;

Positions unpopular_positions(std::u32string_view b) {
  Positions positions;
  for (std::size_t j = 0; j < b.size(); ++j) positions[b[j]].push_back(j);
  if (b.size() >= 200) {
    // For 200 characters the limit is 200 / 100 + 1 = 3, so a character that occurs four times is
    // dropped.
    std::erase_if(positions, [&](const auto& entry) { return entry.second.size() > b.size() / 100 + 1; });
  }
  return positions;
}

Block longest_run(std::u32string_view a, const Positions& in_b, const Ranges& within) {
  Block best{within.a_begin, within.b_begin, 0};
  // The length of each run that takes in the previous character of `a`, by where in `b` it would go on.
  std::unordered_map<std::size_t, std::size_t> runs;
  for (std::size_t i = within.a_begin; i < within.a_end; ++i) {
    std::unordered_map<std::size_t, std::size_t> longer;
    if (const auto places = in_b.find(a[i]); places != in_b.end()) {
      for (const std::size_t j : places->second) {
        if (j < within.b_begin || j >= within.b_end) continue;
        // runs[j] is 0 unless the previous character of `a` matched b[j - 1], so a fresh match
        // counts 1.
        const std::size_t size = longer[j + 1] = runs[j] + 1;
        if (size > best.size) best = {i + 1 - size, j + 1 - size, size};
      }
    }
    runs = std::move(longer);
  }
  return best;
}

// Characters dropped from the index break a run, so equal neighbours are taken in here. Even a
// block of size 0 can grow, when both ranges begin alike.
Block extended(Block block, std::u32string_view a, std::u32string_view b, const Ranges& within) {
  while (block.a > within.a_begin && block.b > within.b_begin && a[block.a - 1] == b[block.b - 1]) {
    block = {block.a - 1, block.b - 1, block.size + 1};
  }
  while (block.a + block.size < within.a_end && block.b + block.size < within.b_end &&
         a[block.a + block.size] == b[block.b + block.size]) {
    ++block.size;
  }
  return block;
}

}  // namespace

double gestalt_ratio(std::string_view first, std::string_view second) {
  const std::u32string a = text::decode(first);
  const std::u32string b = text::decode(second);
  // Two empty texts would otherwise divide zero by zero.
  if (a.empty() && b.empty()) return 1.0;

  const Positions in_b = unpopular_positions(b);
  std::size_t matched = 0;
  std::vector<Ranges> pending{{0, a.size(), 0, b.size()}};
  while (!pending.empty()) {
    const Ranges within = pending.back();
    pending.pop_back();
    const Block block = extended(longest_run(a, in_b, within), a, b, within);
    if (block.size == 0) continue;
    matched += block.size;
    // Both remainders leave the block out, so no character counts twice and the ratio stays within
    // 1.
    pending.push_back({within.a_begin, block.a, within.b_begin, block.b});
    pending.push_back({block.a + block.size, within.a_end, block.b + block.size, within.b_end});
  }
  return 2.0 * static_cast<double>(matched) / static_cast<double>(a.size() + b.size());
}

}  // namespace orrivane
