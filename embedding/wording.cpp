#include "embedding/wording.h"

#include <cmath>
#include <cstdint>
#include <numeric>

#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

/// FNV-1a, because vectors are stored and std::hash may change between builds.
std::uint64_t hash_of(std::u32string_view feature) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char32_t character : feature) hash = (hash ^ character) * 0x100000001b3;
  return hash;
}

/// The sign is hashed too, so that features that collide cancel out on average.
void add(Embedding& vector, std::u32string_view feature) {
  const std::uint64_t hash = hash_of(feature);
  vector[hash % (EMBEDDING_SIZE - 1)] += (hash >> 20 & 1) != 0 ? 1.0F : -1.0F;
}

}  // namespace

Embedding wording_vector(std::string_view text) {
  static const Regex WORD(R"([\p{L}\p{M}\p{N}]+)");
  Embedding vector(EMBEDDING_SIZE);
  for (const Match& match : WORD.find_all(text::lower(text::encode(text::decode(text))))) {
    const std::u32string word = U' ' + text::decode(match[0]) + U' ';
    add(vector, word);
    for (std::size_t start = 0; start + 3 <= word.size(); ++start)
      add(vector, std::u32string_view(word).substr(start, 3));
  }
  const float length = std::sqrt(std::inner_product(vector.begin(), vector.end(), vector.begin(), 0.0F));
  if (length == 0.0F) return vector;
  for (float& value : vector) value /= length;
  return vector;
}

bool is_wording_vector(std::span<const float> vector) {
  return vector.size() == EMBEDDING_SIZE && vector.back() == 0.0F;
}

}  // namespace orrivane
