#pragma once

#include <string>
#include <vector>

/// A sanitizer's report in a program that a test starts would otherwise go to a terminal that nobody reads, and the
/// program, killed at the end, would exit as if nothing had happened. So every such program is told to write its
/// reports into one folder of this test process instead, and the test that was running when one came fails with it.
namespace orrivane::test::sanitizer_reports {

/// Hands the sanitizer options that this process was started with, and that folder, on to the programs that it starts
/// from now on. Call it after the environment has been cleared.
void pass_on();

/// The reports written since the last call, each whole; they are then removed.
std::vector<std::string> take();

/// Removes the folder, once the last reports have been taken.
void close();

}  // namespace orrivane::test::sanitizer_reports
