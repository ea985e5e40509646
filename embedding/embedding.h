#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/paths.h"

namespace orrivane {

inline constexpr std::size_t EMBEDDING_SIZE = 384;
using Embedding = std::vector<float>;

/// A model's files are incomplete, damaged or of another architecture.
struct EmbeddingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Turns texts into vectors of unit length that lie close when the texts mean the same. Recent texts are answered
/// from a cache. Safe from many threads, and cheap to copy: copies share the weights and the cache.
class EmbeddingModel {
 public:
  /// all-MiniLM-L6-v2 from "model.safetensors" and "vocab.txt". A folder with neither gives a stand-in that matches
  /// by wording only. Throws EmbeddingError.
  explicit EmbeddingModel(const Path& folder);

  /// False for the stand-in.
  bool knows_meaning() const;

  Embedding encode(std::string_view text) const;
  std::vector<Embedding> encode(const std::vector<std::string>& texts) const;

  /// Whether a stored vector is of this model's kind. Vectors of the real model and of the stand-in must never be
  /// compared: encode the text again instead.
  bool is_own(std::span<const float> stored) const;

 private:
  struct State;

  std::shared_ptr<State> state_;
};

/// The process's one model, loaded at the first call from `EMBEDDING_MODEL_DIR`, else from the cache folder. Throws
/// EmbeddingError.
EmbeddingModel embedding_model();

/// From -1 to 1; 0 when either vector is zero. Throws std::invalid_argument when their sizes differ.
double cosine(std::span<const float> left, std::span<const float> right);

}  // namespace orrivane
