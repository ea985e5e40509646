#include "engine/core/gateway.h"

#include <benchmark/benchmark.h>

#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

/// What the engine adds to a model's own time, the scripted provider's work included.
void model_call_with_a_12_kb_prompt(benchmark::State& state) {
  const auto chosen = static_cast<Provider>(state.range(0));
  state.SetLabel(std::string(name_of(chosen)));
  test::ScriptedProvider provider(chosen);
  const std::string prompt = text::repeat("A Socratic question — why? ", 400);
  for (auto _ : state) {
    provider.queue(Json{{"answer", "Because."}});
    if (llm_error(call_llm(prompt))) state.SkipWithError("the call failed");
    provider.reset();
    test::sandbox().console.take_output();
  }
}
BENCHMARK(model_call_with_a_12_kb_prompt)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace orrivane
