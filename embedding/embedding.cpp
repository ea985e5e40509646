#include "embedding/embedding.h"

#include <cmath>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "embedding/bert.h"
#include "embedding/recent_vectors.h"
#include "embedding/wording.h"
#include "support/config.h"
#include "support/files.h"
#include "support/lists.h"

namespace orrivane {
namespace {

constexpr std::size_t CACHED_TEXTS = 16384;

Path model_folder() {
  const std::string chosen = orrivane_config().overridable("EMBEDDING_MODEL_DIR");
  return chosen.empty() ? paths::cache_folder() / "all-MiniLM-L6-v2" : paths::expand_home(chosen);
}

std::optional<Bert> load(const Path& folder) try {
  const std::optional<std::string> weights = files::read(folder / "model.safetensors");
  const std::optional<std::string> vocabulary = files::read(folder / "vocab.txt");
  if (!weights && !vocabulary) return std::nullopt;
  if (!weights) throw EmbeddingError("model.safetensors is missing");
  if (!vocabulary) throw EmbeddingError("vocab.txt is missing");
  return Bert(*weights, *vocabulary);
} catch (const std::runtime_error& error) {
  throw EmbeddingError(fmt::format("The embedding model in {} can't be used: {}. Delete that folder to fetch it again.",
                                   folder.string(), error.what()));
}

}  // namespace

struct EmbeddingModel::State {
  std::optional<Bert> bert;
  RecentVectors recent{CACHED_TEXTS};
};

EmbeddingModel::EmbeddingModel(const Path& folder) : state_(std::make_shared<State>()) { state_->bert = load(folder); }

bool EmbeddingModel::knows_meaning() const { return state_->bert.has_value(); }

Embedding EmbeddingModel::encode(std::string_view text) const {
  if (std::optional<Embedding> known = state_->recent.find(text)) return std::move(*known);
  // No lock is held while encoding, so two threads may both compute a new text; keep() then
  // ignores the second result.
  Embedding vector = state_->bert ? state_->bert->encode(text) : wording_vector(text);
  state_->recent.keep(text, vector);
  return vector;
}

std::vector<Embedding> EmbeddingModel::encode(const std::vector<std::string>& texts) const {
  return lists::map(texts, [this](std::string_view text) { return encode(text); });
}

bool EmbeddingModel::is_own(std::span<const float> stored) const {
  // A usable vector has a cosine of about 1 with itself. A zero vector gives 0, and one holding a
  // NaN doesn't get above 0 either.
  const bool usable = stored.size() == EMBEDDING_SIZE && cosine(stored, stored) > 0.0;
  return usable && is_wording_vector(stored) != knows_meaning();
}

EmbeddingModel embedding_model() {
  static std::mutex mutex;
  static Path loaded_from;
  static std::optional<EmbeddingModel> model;

  const Path folder = model_folder();
  const std::lock_guard held(mutex);
  // The lock is held while loading, so other callers wait instead of loading too. If loading
  // throws, loaded_from is unchanged and the next call tries again. A changed folder replaces the
  // model, but copies given out earlier keep their state.
  if (!model || folder != loaded_from) {
    model = EmbeddingModel(folder);
    loaded_from = folder;
  }
  return *model;
}

double cosine(std::span<const float> left, std::span<const float> right) {
  if (left.size() != right.size()) throw std::invalid_argument("vectors of different sizes can't be compared");
  double product = 0.0;
  double left_square = 0.0;
  double right_square = 0.0;
  for (std::size_t index = 0; index < left.size(); ++index) {
    const double x = left[index];
    const double y = right[index];
    product += x * y;
    left_square += x * x;
    right_square += y * y;
  }
  const double lengths = std::sqrt(left_square * right_square);
  return lengths > 0.0 ? product / lengths : 0.0;
}

}  // namespace orrivane
