/*
 * Makes a small embedding model with pseudo-random weights and writes it as a safetensors file and
 * a vocabulary. The tensors are added one after another to a writer, which collects their values
 * and notes in a header where each lies; `file` then joins the two. One generator feeds them all,
 * so a tensor that is added, moved or resized changes the weights of those after it.
 */
#include "tests/harness/sentence_model.h"

#include <cstdint>

#include "embedding/embedding.h"
#include "support/files.h"
#include "support/json.h"
#include "support/text.h"

namespace orrivane::test {
namespace {

template <class Number>
void append(std::string& bytes, Number number) {
  bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

class TensorWriter {
 public:
  void add(const std::string& name, const std::vector<std::size_t>& shape, float centre = 0.0F) {
    const std::size_t begin = data_.size();
    // One or two dimensions: {2, 3} gives 6 values and {3} gives 3.
    for (std::size_t left = shape[0] * (shape.size() == 2 ? shape[1] : 1); left > 0; --left) {
      state_ = state_ * 1664525 + 1013904223;
      // The upper 16 bits become a value from 0 up to 1, which is then moved and narrowed to
      // within 0.125 of `centre`. The first state is 1015568748, its upper half 15496, and the
      // weight about -0.066.
      append(data_, centre + (static_cast<float>(state_ >> 16) / 65536 - 0.5F) / 4);
    }
    // The offsets are in bytes, count from the start of the data rather than of the file, and
    // leave out the end.
    header_[name] = {{"dtype", "F32"}, {"shape", shape}, {"data_offsets", {begin, data_.size()}}};
  }

  void dense(const std::string& name, std::size_t outputs, std::size_t inputs) {
    add(name + ".weight", {outputs, inputs});
    add(name + ".bias", {outputs});
  }

  void norm(const std::string& name) {
    // Scales lie around 1, not 0, so that normalised values keep their sign and rough size.
    add(name + ".LayerNorm.weight", {EMBEDDING_SIZE}, 1.0F);
    add(name + ".LayerNorm.bias", {EMBEDDING_SIZE});
  }

  std::string file() const {
    const std::string header = json::compact(header_);
    std::string bytes;
    // The format starts with the header's length in exactly eight bytes, whatever the size of
    // std::size_t.
    append<std::uint64_t>(bytes, header.size());
    return bytes + header + data_;
  }

 private:
  Json header_ = {{"__metadata__", {{"format", "pt"}}}};
  std::string data_;
  std::uint32_t state_ = 1;
};

}  // namespace

void write_sentence_model(const Path& folder, const std::vector<std::string>& vocabulary, const ModelSize& size) {
  TensorWriter tensors;
  tensors.add("embeddings.word_embeddings.weight", {vocabulary.size(), EMBEDDING_SIZE});
  tensors.add("embeddings.position_embeddings.weight", {256, EMBEDDING_SIZE});
  tensors.add("embeddings.token_type_embeddings.weight", {2, EMBEDDING_SIZE});
  tensors.norm("embeddings");
  for (std::size_t index = 0; index < size.layers; ++index) {
    const std::string layer = fmt::format("encoder.layer.{}.", index);
    for (const auto* part : {"self.query", "self.key", "self.value", "output.dense"}) {
      tensors.dense(layer + "attention." + part, EMBEDDING_SIZE, EMBEDDING_SIZE);
    }
    tensors.norm(layer + "attention.output");
    tensors.dense(layer + "intermediate.dense", size.intermediate, EMBEDDING_SIZE);
    tensors.dense(layer + "output.dense", EMBEDDING_SIZE, size.intermediate);
    tensors.norm(layer + "output");
  }
  files::replace(folder / "model.safetensors", tensors.file());
  files::replace(folder / "vocab.txt", text::join(vocabulary, "\n") + '\n');
}

}  // namespace orrivane::test
