#include <algorithm>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/service_program.h"
#include "bench/table.h"
#include "tests/harness/sandbox.h"

/// `--whole` runs the long benchmarks at their full size.
int main(int argc, char** argv) {
  const auto end = std::remove_if(argv + 1, argv + argc,
                                  [](const char* argument) { return std::string_view(argument) == "--whole"; });
  if (end != argv + argc) orrivane::bench::ask_for_whole_run();
  argc = static_cast<int>(end - argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const orrivane::test::Sandbox sandbox;
  orrivane::bench::TableReporter table;
  benchmark::RunSpecifiedBenchmarks(&table);
}
