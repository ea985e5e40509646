#include <benchmark/benchmark.h>

#include "bench/table.h"
#include "tests/harness/sandbox.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const orrivane::test::Sandbox sandbox;
  orrivane::bench::TableReporter table;
  benchmark::RunSpecifiedBenchmarks(&table);
}
