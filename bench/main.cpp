#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/service_program.h"
#include "bench/table.h"
#include "bench/unsealed_floor.h"
#include "tests/harness/sandbox.h"
#include "tests/harness/sanitizer_reports.h"

/// `--whole` runs the long benchmarks at their full size.
int main(int argc, char** argv) {
  // A first open of a graph is timed in a process of its own, started so.
  if (argc == 3 && argv[1] == orrivane::bench::OPEN_THROUGH_THE_STORE) {
    return orrivane::bench::open_through_the_store(argv[2]);
  }
  const auto end = std::remove_if(argv + 1, argv + argc,
                                  [](const char* argument) { return std::string_view(argument) == "--whole"; });
  if (end != argv + argc) orrivane::bench::ask_for_whole_run();
  argc = static_cast<int>(end - argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int status = 0;
  {
    const orrivane::test::Sandbox sandbox;
    orrivane::bench::TableReporter table;
    benchmark::RunSpecifiedBenchmarks(&table);
  }
  for (const std::string& report : orrivane::test::sanitizer_reports::take()) {
    std::cerr << "a program that the benchmarks started reported:\n" << report;
    status = 1;
  }
  orrivane::test::sanitizer_reports::close();
  return status;
}
