#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/harness/program.h"

namespace orrivane::bench {

/// The real service program, started as `make serve` would start it but in the current sandbox: its own HOME, an
/// environment built from nothing, and the configuration that the sandbox wrote. What it prints is read and dropped,
/// so that it never waits on its terminal.
class ServiceProgram {
 public:
  ServiceProgram();
  ~ServiceProgram();

  std::uint16_t port() const { return port_; }
  /// Kills it, from any thread.
  void kill() const;

  /// What the process holds in memory now, and the most it ever held, in MB.
  double resident_mb() const;
  double peak_resident_mb() const;

 private:
  test::Program program_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread reader_;
};

/// What the benchmark's own process holds in memory now, in MB.
double own_resident_mb();

/// Whether `make bench` was asked for the long runs.
bool whole_run();
void ask_for_whole_run();

}  // namespace orrivane::bench
