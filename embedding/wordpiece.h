#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orrivane {

/// A line number of the vocabulary, from 0.
using Token = int;

/// BERT's uncased tokenizer. Immutable, and so safe from many threads.
class WordPiece {
 public:
  /// One piece to a line. Throws EmbeddingError when [CLS], [SEP] or [UNK] is missing.
  explicit WordPiece(std::string_view vocabulary);

  /// Every token is below this.
  std::size_t size() const { return size_; }

  /// [CLS], as many of the text's pieces as fit into `max_tokens`, and [SEP]. A "[SEP]" in the text is only text.
  std::vector<Token> tokenize(std::string_view text, std::size_t max_tokens) const;

 private:
  /// The longest pieces from left to right, or [UNK] alone when they don't make up the word.
  std::vector<Token> pieces_of(std::u32string_view word) const;

  std::unordered_map<std::u32string, Token> tokens_;
  std::size_t size_ = 0;
  Token start_ = 0;
  Token end_ = 0;
  Token unknown_ = 0;
};

}  // namespace orrivane
