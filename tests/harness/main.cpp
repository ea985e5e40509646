#include <iostream>
#include <optional>

#include <gmock/gmock.h>

#include "tests/harness/sandbox.h"
#include "tests/harness/sanitizer_reports.h"

namespace orrivane::test {
namespace {

/// Gives every test case a sandbox of its own, fails one during which a program that it started reported a fault
/// to its sanitizer, and shows what a failing one printed.
class SandboxPerTest final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { sandbox_.emplace(); }

  void OnTestEnd(const testing::TestInfo& test) override {
    for (const std::string& report : sanitizer_reports::take()) {
      ADD_FAILURE() << "a program that this test started reported:\n" << report;
    }
    if (test.result()->Failed()) std::cout << "--- printed by " << test.name() << ":\n" << printed() << "---\n";
    sandbox_.reset();
  }

  std::optional<Sandbox> sandbox_;
};

}  // namespace
}  // namespace orrivane::test

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new orrivane::test::SandboxPerTest);
  int status = RUN_ALL_TESTS();
  for (const std::string& report : orrivane::test::sanitizer_reports::take()) {
    std::cerr << "a program that the tests started reported after the last of them:\n" << report;
    status = 1;
  }
  orrivane::test::sanitizer_reports::close();
  return status;
}
