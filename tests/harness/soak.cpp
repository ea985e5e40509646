#include "tests/harness/soak.h"

#include <cstdlib>
#include <string_view>

namespace orrivane::test {
namespace {

// Read before any test empties the environment.
const bool LONG_RUN = std::string_view(std::getenv("ORRIVANE_SOAK") ? std::getenv("ORRIVANE_SOAK") : "") == "long";

}  // namespace

bool long_run() { return LONG_RUN; }

}  // namespace orrivane::test
