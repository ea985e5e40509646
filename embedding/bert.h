#pragma once

#include <memory>
#include <string_view>

#include "embedding/embedding.h"

namespace orrivane {

/// A BERT encoder as wide as an Embedding, with twelve heads and as many layers as its weights hold. Immutable, and
/// so safe from many threads; one text takes one core.
class Bert {
 public:
  /// Takes the contents of the two files. Throws EmbeddingError unless every shape fits.
  Bert(std::string_view safetensors, std::string_view vocabulary);

  /// The mean over the text's first 256 tokens, at unit length.
  Embedding encode(std::string_view text) const;

 private:
  struct Network;

  std::shared_ptr<const Network> network_;
};

}  // namespace orrivane
