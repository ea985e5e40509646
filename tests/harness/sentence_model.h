#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/paths.h"

namespace orrivane::test {

struct ModelSize {
  std::size_t layers = 2;
  std::size_t intermediate = 48;
};

/// Writes the two files of an embedding model into `folder`. Its weights look random and are the same every time;
/// tests/embedding/reference.py makes them too.
void write_sentence_model(const Path& folder, const std::vector<std::string>& vocabulary, const ModelSize& size = {});

}  // namespace orrivane::test
