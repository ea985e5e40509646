#include "engine/core/gateway.h"

#include <benchmark/benchmark.h>

#include "bench/floor.h"
#include "support/text.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/scripted_provider.h"

namespace orrivane {
namespace {

/// One call in each provider's wire format, beside the same request sent directly: what the engine adds to a model's
/// own time.
void model_call_with_a_12_kb_prompt(benchmark::State& state) {
  const auto chosen = static_cast<Provider>(state.range(0));
  state.SetLabel(std::string(name_of(chosen)));
  test::ScriptedProvider provider(chosen);
  const std::string prompt = text::repeat("A Socratic question — why? ", 400);
  bench::FloorSums timing;
  for (auto _ : state) {
    provider.otherwise(Json{{"answer", "Because."}});
    const bench::Sent sent = bench::record(provider, [&] {
      if (llm_error(call_llm(prompt))) state.SkipWithError("the call failed");
    });
    timing.add(sent, provider, state);
    provider.reset();  // So that what it keeps doesn't grow with the run.
    test::sandbox().console.take_output();
  }
  timing.report(state);
}
BENCHMARK(model_call_with_a_12_kb_prompt)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace orrivane
