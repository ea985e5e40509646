#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "graph_store/read_apart.h"

namespace {

/// What the tests may ask of the reader through ORRIVANE_TEST_READER, to stand for a file that makes the library loop
/// or grow without end: "hang" never finishes, "grow" takes memory until none is given. Unset, it reads as it must.
std::function<void()> test_fault() {
  const char* asked = std::getenv("ORRIVANE_TEST_READER");
  const std::string_view fault = asked == nullptr ? "" : asked;
  if (fault == "hang") {
    return [] {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    };
  }
  if (fault == "grow") {
    return [] {
      std::vector<std::unique_ptr<char[]>> held;
      for (;;) {
        constexpr std::size_t STEP = 16 << 20;
        held.push_back(std::make_unique<char[]>(STEP));
        for (std::size_t at = 0; at < STEP; at += 4096) held.back()[at] = 1;
      }
    };
  }
  return {};
}

}  // namespace

/// Reads a copy of a graph of an earlier build whole, and says by its exit status whether it could: the store runs it
/// before it opens such a graph. Its arguments are the copy, the pool's bytes and the memory's.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: orrivane_graph_reader <copy of a graph> <pool bytes> <memory bytes>" << std::endl;
    return 2;
  }
  return orrivane::read_apart::read_whole(argv[1], std::stoull(argv[2]), std::stoull(argv[3]), test_fault());
}
