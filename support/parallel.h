#pragma once

#include <cstddef>
#include <functional>

namespace orrivane::parallel {

/// Runs `work(index)` for every index below `count`, on up to `threads` threads of its own, and returns when all have
/// run. Work that throws leaves the rest to run; the first exception is then thrown here.
void for_each_index(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work);

}  // namespace orrivane::parallel
