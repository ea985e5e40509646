#pragma once

#include <cstddef>

namespace orrivane::test {

/// `make soak` runs the long counts, `make test` the short ones, so that both keep each case alive.
bool long_run();
inline std::size_t count(std::size_t in_short, std::size_t in_long) { return long_run() ? in_long : in_short; }

}  // namespace orrivane::test
