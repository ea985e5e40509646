#include <cstdlib>
#include <iostream>
#include <string>

#include "graph_store/read_apart.h"

/// Reads a copy of a graph of an earlier build whole, and says by its exit status whether it could: the store runs it
/// before it opens such a graph. Its arguments are the copy, the pool's bytes and the memory's.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: orrivane_graph_reader <copy of a graph> <pool bytes> <memory bytes>" << std::endl;
    return 2;
  }
  return orrivane::read_apart::read_whole(argv[1], std::stoull(argv[2]), std::stoull(argv[3]));
}
