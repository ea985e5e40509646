#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace orrivane::bench {

/// The limits that a figure is held to, either or both. A benchmark states them once, after its loop.
struct Limit {
  double times_floor = 0;      ///< At most this many times its floor, which the counter "floor" holds in seconds.
  double seconds = 0;          ///< At most this long.
  double times_reference = 0;  ///< At most this many times `reference`, another figure in seconds.
  double reference = 0;
};
void hold_to(benchmark::State& state, Limit limit);

/// A figure that is no time, such as a size in MB: it replaces the time in the table.
void report_value(benchmark::State& state, double value, std::string_view unit);

/// Prints every run as one row of one table when all have run: the figure, its floor, and the limit that it is held to,
/// with whether it holds. The other counters are noted beside them.
class TableReporter final : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<Run> runs_;
};

}  // namespace orrivane::bench
