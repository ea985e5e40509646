#include "support/console.h"

#include <cstdio>
#include <iostream>

namespace orrivane::console {
namespace {

class StandardStreams final : public Console {
  void write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  std::optional<std::string> read_line() override {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  }
};

}  // namespace

Seam<Console>& seam() {
  static StandardStreams real;
  static Seam<Console> instance(real);
  return instance;
}

}  // namespace orrivane::console
