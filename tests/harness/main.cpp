#include <iostream>
#include <optional>

#include <gmock/gmock.h>

#include "tests/harness/sandbox.h"

namespace orrivane::test {
namespace {

/// Gives every test case a sandbox of its own, and shows what a failing one printed.
class SandboxPerTest final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { sandbox_.emplace(); }

  void OnTestEnd(const testing::TestInfo& test) override {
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
  return RUN_ALL_TESTS();
}
