#include "embedding/embedding.h"

#include <benchmark/benchmark.h>

#include "bench/table.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/sentence_model.h"

namespace orrivane {
namespace {

/// Twenty words through a model of the real one's size. Each sentence is new, so the cache never answers.
void embed_one_sentence(benchmark::State& state) {
  std::vector<std::string> vocabulary{"[UNK]", "[CLS]", "[SEP]", "."};
  while (vocabulary.size() < 30522) vocabulary.push_back(fmt::format("w{}", vocabulary.size()));
  const Path folder = test::sandbox().home() / "model";
  if (!exists(folder)) test::write_sentence_model(folder, vocabulary, {.layers = 6, .intermediate = 1536});
  const EmbeddingModel model(folder);

  std::size_t first = 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(model.encode(text::join(std::span(vocabulary).subspan(first++, 20), " ") + '.'));
  }
  bench::hold_to(state, {.seconds = 0.020});
}
BENCHMARK(embed_one_sentence)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrivane
