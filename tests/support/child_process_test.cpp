/*
 * Starts small real programs through `child_process::run` and checks what comes back: the exit
 * code, the text of both outputs in one string, the mark for a program that ran out of time, and
 * the exception when nothing could be started.
 */
#include "support/child_process.h"

#include <chrono>
#include <system_error>

#include <gmock/gmock.h>

namespace orrivane {
namespace {

TEST(ChildProcess, GivesTheExitCodeAndBothOutputs) {
  const child_process::Finished finished =
      child_process::run("/bin/sh", {"-c", "echo out; echo err >&2; read line || echo no input; exit 3"});
  EXPECT_EQ(finished.exit_code, 3);
  // "err" went to the error output and still stands between two lines of the standard output, so
  // both streams share one text in the order of writing. `read` finds no line to read, which gives
  // "no input" and no hang.
  EXPECT_EQ(finished.output, "out\nerr\nno input\n");
  EXPECT_EQ(child_process::run("/bin/true").exit_code, 0);
  // A program ended by a signal has no exit code of its own; it gets 128 plus the signal, here
  // 137.
  EXPECT_EQ(child_process::run("/bin/sh", {"-c", "kill -9 $$"}).exit_code, 128 + 9);
}

TEST(ChildProcess, AProgramThatOutrunsItsTimeIsKilledWithWhatItStarted) {
  const auto started = std::chrono::steady_clock::now();
  const child_process::Finished killed =
      child_process::run("/bin/sh", {"-c", "echo begun; sleep 30; echo ended"}, std::chrono::milliseconds(300));
  EXPECT_TRUE(killed.timed_out);
  EXPECT_EQ(killed.exit_code, 128 + 9);
  EXPECT_EQ(killed.output, "begun\n");
  // The sleep is a child of the shell. Had it outlived the shell with the output still open,
  // waiting for the end of the output could take its full 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const child_process::Finished in_time =
      child_process::run("/bin/sh", {"-c", "echo done"}, std::chrono::milliseconds(10'000));
  EXPECT_FALSE(in_time.timed_out);
  EXPECT_EQ(in_time.exit_code, 0);
  EXPECT_EQ(in_time.output, "done\n");
}

TEST(ChildProcess, PassesEachArgumentAsItIs) {
  EXPECT_EQ(child_process::run("/bin/echo", {"a  b", "$HOME", "; false", "*"}).output, "a  b $HOME ; false *\n");
}

TEST(ChildProcess, AProgramThatCantBeStartedIsAnError) {
  EXPECT_THROW(child_process::run("/nonexistent/program"), std::system_error);
  EXPECT_THROW(child_process::run("seed"), std::system_error);  // A bare name is not looked up on the PATH.
}

}  // namespace
}  // namespace orrivane
