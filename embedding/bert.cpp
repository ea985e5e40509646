/*
 * Computes a text's embedding with a BERT encoder whose weights come from a safetensors file. The
 * text becomes tokens, each token a column of WIDTH numbers, and every layer maps such a matrix to
 * one of the same shape. The mean of the final columns, scaled to length 1, is the embedding. All
 * weights are read and their shapes checked at construction, so `encode` changes no shared state.
 */
#include "embedding/bert.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <fmt/format.h>
#include <unsupported/Eigen/SpecialFunctions>

#include "embedding/safetensors.h"
#include "embedding/wordpiece.h"

namespace orrivane {
namespace {

using Eigen::Index;
/// Between the layers: one column for each token.
using Matrix = Eigen::MatrixXf;

constexpr Index WIDTH = EMBEDDING_SIZE;
// One of twelve equal slices. WIDTH must be divisible by 12, or the last slice in `attend` would
// reach past the matrix.
constexpr Index HEAD_WIDTH = WIDTH / 12;
constexpr Index MAX_TOKENS = 256;
// Keeps the divisor above 0 for a token whose numbers are all equal.
constexpr float NORM_EPSILON = 1e-12F;

/// A size that the file may choose.
constexpr Index ANY = -1;

Matrix read(const Safetensors& file, const std::string& name, Index rows, Index columns = 1) {
  const Safetensors::Tensor tensor = file.read(name);
  // The file stores rows one after another and Eigen stores columns, so the same numbers are
  // mapped with the sizes swapped and transposed on return. Hence cols() is compared with `rows`.
  const Eigen::Map<const Matrix> transposed(tensor.values.data(), static_cast<Index>(tensor.columns),
                                            static_cast<Index>(tensor.rows));
  if ((rows != ANY && rows != transposed.cols()) || columns != transposed.rows()) {
    throw EmbeddingError(fmt::format("{} has the wrong shape", name));
  }
  return transposed.transpose();
}

/// An embedding table, with a column for each of at least `entries` entries.
Matrix read_table(const Safetensors& file, const std::string& name, Index entries) {
  const Matrix table = read(file, name, ANY, WIDTH);
  if (table.rows() < entries) throw EmbeddingError(fmt::format("{} has too few rows", name));
  // Turned so that an entry is a column, as the tokens are between the layers.
  return table.transpose();
}

class Dense {
 public:
  Dense(const Safetensors& file, const std::string& name, Index outputs, Index inputs)
      : weight_(read(file, name + ".weight", outputs, inputs)), bias_(read(file, name + ".bias", weight_.rows())) {}

  Index outputs() const { return weight_.rows(); }

  Matrix operator()(const Matrix& input) const {
    Matrix output = bias_.replicate(1, input.cols());
    output.noalias() += weight_ * input;
    return output;
  }

 private:
  // Must stay before `bias_`: members are built in this order, and the bias takes its length from
  // the weight's rows.
  Matrix weight_;
  Eigen::VectorXf bias_;
};

class LayerNorm {
 public:
  LayerNorm(const Safetensors& file, const std::string& name)
      : gain_(read(file, name + ".weight", WIDTH)), bias_(read(file, name + ".bias", WIDTH)) {}

  Matrix operator()(Matrix states) const {
    // Works on each token alone. If half its numbers are 1 and half 3, the mean is 2, the centred
    // numbers are -1 and 1, and the deviation is 1. Gain and bias are applied after that.
    for (auto token : states.colwise()) {
      token.array() -= token.mean();
      const float deviation = std::sqrt(token.squaredNorm() / WIDTH + NORM_EPSILON);
      token = token.cwiseProduct(gain_) / deviation + bias_;
    }
    return states;
  }

 private:
  Eigen::VectorXf gain_;
  Eigen::VectorXf bias_;
};

// The exact form with erf, not the tanh approximation: 1 gives about 0.841, and large negative
// numbers go to 0.
Matrix gelu(const Matrix& input) {
  return 0.5F * input.array() * (1.0F + (input.array() / std::numbers::sqrt2_v<float>).erf());
}

Matrix softmax(Matrix scores) {
  for (auto column : scores.colwise()) {
    // With the largest score subtracted, no exponent is above 0, so exp cannot overflow and the
    // sum is at least 1. Scores of 1000 and 1000 give 0.5 each.
    column = (column.array() - column.maxCoeff()).exp();
    column /= column.sum();
  }
  return scores;
}

Matrix attend(const Matrix& queries, const Matrix& keys, const Matrix& values) {
  const float scale = 1.0F / std::sqrt(static_cast<float>(HEAD_WIDTH));
  Matrix context(WIDTH, queries.cols());
  for (Index row = 0; row < WIDTH; row += HEAD_WIDTH) {
    const auto head = [row](auto& matrix) { return matrix.middleRows(row, HEAD_WIDTH); };
    // Keys by queries gives a row for each key and a column for each query. softmax makes each
    // column sum to 1, so a result column is a weighted mean of the value columns. There is no
    // mask, as one text is encoded at a time and needs no padding.
    head(context).noalias() = head(values) * softmax(scale * head(keys).transpose() * head(queries));
  }
  return context;
}

class Layer {
 public:
  Layer(const Safetensors& file, const std::string& name)
      : query_(file, name + "attention.self.query", WIDTH, WIDTH),
        key_(file, name + "attention.self.key", WIDTH, WIDTH),
        value_(file, name + "attention.self.value", WIDTH, WIDTH),
        merge_(file, name + "attention.output.dense", WIDTH, WIDTH),
        attention_norm_(file, name + "attention.output.LayerNorm"),
        widen_(file, name + "intermediate.dense", ANY, WIDTH),
        narrow_(file, name + "output.dense", WIDTH, widen_.outputs()),
        output_norm_(file, name + "output.LayerNorm") {}

  Matrix operator()(const Matrix& input) const {
    const Matrix attended = attention_norm_(input + merge_(attend(query_(input), key_(input), value_(input))));
    return output_norm_(attended + narrow_(gelu(widen_(attended))));
  }

 private:
  Dense query_;
  Dense key_;
  Dense value_;
  Dense merge_;
  LayerNorm attention_norm_;
  // Must stay before `narrow_`, whose input size is this one's output size, which the file
  // chooses.
  Dense widen_;
  Dense narrow_;
  LayerNorm output_norm_;
};

std::vector<Layer> read_layers(const Safetensors& file) {
  std::vector<Layer> layers;
  const auto next = [&] { return fmt::format("encoder.layer.{}.", layers.size()); };
  // The count of layers read so far is the number of the next: after layers 0 to 5, the file is
  // asked for "encoder.layer.6.".
  do {
    layers.emplace_back(file, next());
  } while (file.has(next() + "attention.self.query.weight"));
  return layers;
}

}  // namespace

struct Bert::Network {
  Network(const Safetensors& file, std::string_view vocabulary)
      : tokenizer(vocabulary),
        words(read_table(file, "embeddings.word_embeddings.weight", static_cast<Index>(tokenizer.size()))),
        positions(read_table(file, "embeddings.position_embeddings.weight", MAX_TOKENS)),
        segments(read_table(file, "embeddings.token_type_embeddings.weight", 1)),
        input_norm(file, "embeddings.LayerNorm"),
        layers(read_layers(file)) {}

  Matrix embed(const std::vector<Token>& tokens) const {
    // The tokens pick their columns by number, and the positions are the first ones in order.
    // There may be at most MAX_TOKENS tokens, which is the limit that `encode` gives the
    // tokenizer.
    const Matrix placed = words(Eigen::all, tokens) + positions.leftCols(std::ssize(tokens));
    // One text is one segment, so the first segment column is added to every token.
    return input_norm(placed.colwise() + segments.col(0));
  }

  // Must stay before `words`, whose table is checked against the tokenizer's size.
  WordPiece tokenizer;
  Matrix words;
  Matrix positions;
  Matrix segments;
  LayerNorm input_norm;
  std::vector<Layer> layers;
};

Bert::Bert(std::string_view safetensors, std::string_view vocabulary)
    : network_(std::make_shared<const Network>(Safetensors(safetensors), vocabulary)) {}

Embedding Bert::encode(std::string_view text) const {
  Matrix states = network_->embed(network_->tokenizer.tokenize(text, MAX_TOKENS));
  for (const Layer& layer : network_->layers) states = layer(states);
  // At length 1, the dot product of two embeddings is their cosine.
  const Eigen::VectorXf meaning = states.rowwise().mean().normalized();
  // An overflow in any layer would end as an infinity or NaN here, and is refused instead of
  // returned.
  if (!meaning.allFinite()) throw EmbeddingError("the embedding model's weights overflow");
  return {meaning.begin(), meaning.end()};
}

}  // namespace orrivane
