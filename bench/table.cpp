/*
 * Turns benchmark runs into one table with a verdict on each limit. A benchmark leaves its limits
 * and any value as counters on its state, through `hold_to` and `report_value`. The reporter
 * collects the runs as they end, and `row_of` reads the counters back by name when all are done.
 * The names used on both sides must therefore agree, and those in OWN_COUNTERS stay out of the
 * notes. Progress goes to stderr and the table to stdout.
 */
#include "bench/table.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <fmt/format.h>

#include "support/text.h"

namespace orrivane::bench {
namespace {

/// The counters that `hold_to` and `report_value` set, which are columns of their own.
constexpr std::array<std::string_view, 6> OWN_COUNTERS{"floor", "times_floor",     "limit",
                                                       "value", "times_reference", "reference"};

// A counter that was not set reads as 0, which `row_of` takes as "no such limit" or "no floor".
double counter(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  const auto found = run.counters.find(name);
  return found == run.counters.end() ? 0 : found->second.value;
}

std::string milliseconds(double seconds) { return seconds > 0 ? fmt::format("{:.1f} ms", seconds * 1e3) : ""; }

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one_minute;
  file >> one_minute;
  return one_minute.empty() ? "unknown" : one_minute;
}

struct Row {
  std::string name, figure, floor, limit, holds, notes;
};

Row row_of(const benchmark::BenchmarkReporter::Run& run) {
  Row row{.name = run.run_name.function_name};
  if (!run.run_name.args.empty()) row.name += "/" + run.run_name.args;
  if (run.error_occurred) {
    row.figure = "failed";
    row.notes = run.error_message;
    return row;
  }
  // The adjusted time is in the run's own unit and the multiplier is that unit's count per second:
  // 12.5 ms / 1000 gives 0.0125 s, comparable with the floor and the limits.
  const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  const double value = counter(run, "value");
  // Asks whether the counter exists, not whether it is above 0, so that a value of 0 is still
  // shown as a value.
  row.figure =
      run.counters.contains("value") ? fmt::format("{:.0f} {}", value, run.report_label) : milliseconds(seconds);
  const double floor = counter(run, "floor");
  row.floor = milliseconds(floor);
  const double figure = run.counters.contains("value") ? value : seconds;
  std::vector<std::string> limits;
  bool holds = true;
  // With a floor of 0.010 s, a figure of 0.015 s and times_floor 2, the limit reads "2 × floor"
  // and the holds column "yes, 1.50 × floor". Without a floor this limit is left out.
  if (const double times = counter(run, "times_floor"); times > 0 && floor > 0) {
    limits.push_back(fmt::format("{:g} × floor", times));
    holds = figure <= times * floor;
  }
  if (const double limit = counter(run, "limit"); limit > 0) {
    // Beside a value the limit is a plain number in the value's unit, although `Limit` calls it
    // seconds.
    limits.push_back(run.counters.contains("value") ? fmt::format("{:g} {}", limit, run.report_label)
                                                    : milliseconds(limit));
    holds = holds && figure <= limit;
  }
  if (const double times = counter(run, "times_reference"), reference = counter(run, "reference");
      times > 0 && reference > 0) {
    limits.push_back(fmt::format("{:g} × {}", times, milliseconds(reference)));
    holds = holds && figure <= times * reference;
  }
  row.limit = text::join(limits, ", ");
  // A run without limits gets no verdict, but its ratio to the floor is still shown.
  if (!limits.empty()) row.holds = holds ? "yes" : "NO";
  if (floor > 0) row.holds += fmt::format("{}{:.2f} × floor", row.holds.empty() ? "" : ", ", figure / floor);
  for (const auto& [name, value] : run.counters) {
    if (std::find(OWN_COUNTERS.begin(), OWN_COUNTERS.end(), name) != OWN_COUNTERS.end()) continue;
    row.notes += fmt::format("{}{} {:g}", row.notes.empty() ? "" : ", ", name, value.value);
  }
  return row;
}

}  // namespace

void hold_to(benchmark::State& state, Limit limit) {
  if (limit.times_floor > 0) state.counters["times_floor"] = limit.times_floor;
  if (limit.seconds > 0) state.counters["limit"] = limit.seconds;
  // Set as a pair or not at all, since neither means anything without the other.
  if (limit.times_reference > 0 && limit.reference > 0) {
    state.counters["times_reference"] = limit.times_reference;
    state.counters["reference"] = limit.reference;
  }
}

void report_value(benchmark::State& state, double value, std::string_view unit) {
  state.counters["value"] = value;
  state.SetLabel(std::string(unit));
}

bool TableReporter::ReportContext(const Context& context) {
  fmt::print(stderr, "{} cores, load {} at the start; the table follows when all have run.\n",
             context.cpu_info.num_cpus, load_average());
  // False would keep the library from running the benchmarks.
  return true;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as a mean over repetitions are dropped, so that only measured runs become
    // rows.
    if (run.run_type == Run::RT_Iteration) runs_.push_back(run);
  }
  fmt::print(stderr, ".");
}

void TableReporter::Finalize() {
  fmt::print(stderr, "\n");
  // The headings are a row like the others, so they count towards the column widths.
  std::vector<Row> rows{{"benchmark", "figure", "floor", "limit", "holds", "notes"}};
  for (const Run& run : runs_) rows.push_back(row_of(run));
  std::array<std::size_t, 6> widths{};
  const auto cells = [](const Row& row) {
    return std::array{row.name, row.figure, row.floor, row.limit, row.holds, row.notes};
  };
  for (const Row& row : rows) {
    const auto texts = cells(row);
    for (std::size_t column = 0; column < widths.size(); ++column) {
      widths[column] = std::max(widths[column], text::length(texts[column]));
    }
  }
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto texts = cells(rows[index]);
    std::string line = "|";
    for (std::size_t column = 0; column < widths.size(); ++column)
      line += " " + text::pad_right(texts[column], widths[column]) + " |";
    fmt::print("{}\n", line);
    if (index > 0) continue;
    line = "|";
    // Two more than the column's width, for the blank on each side of a cell.
    for (const std::size_t column_width : widths) line += text::repeat("-", column_width + 2) + "|";
    fmt::print("{}\n", line);
  }
  std::fflush(stdout);
}

}  // namespace orrivane::bench
