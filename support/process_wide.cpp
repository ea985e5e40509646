/*
 * Counts resets in one atomic number, which `ProcessWide` compares with its own.
 */
#include "support/process_wide.h"

#include <atomic>

namespace orrivane {
namespace {

std::atomic<std::uint64_t> generation;

}  // namespace

void forget_process_wide_state() { ++generation; }

std::uint64_t process_generation() { return generation; }

}  // namespace orrivane
