// A vocabulary and a text to tokenize with it, parted by the first empty line of the input.

#include <cstdint>
#include <string_view>

#include "embedding/embedding.h"
#include "embedding/wordpiece.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find("\n\n");
  if (end == input.npos) return 0;
  try {
    const orrivane::WordPiece tokenizer(input.substr(0, end + 1));
    for (const std::size_t limit : {2, 8, 256}) {
      const std::vector<orrivane::Token> tokens = tokenizer.tokenize(input.substr(end + 2), limit);
      if (tokens.size() < 2 || tokens.size() > limit) __builtin_trap();
      for (const orrivane::Token token : tokens) {
        if (token < 0 || static_cast<std::size_t>(token) >= tokenizer.size()) __builtin_trap();
      }
    }
  } catch (const orrivane::EmbeddingError&) {
  }
  return 0;
}
