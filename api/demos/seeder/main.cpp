// seed_demo_graphs: makes the demonstrations' graphs in ~/.qrv-kg, each one that is missing.

#include <CLI/CLI.hpp>

#include "api/demos/seeder/demo_graphs.h"
#include "support/console.h"

namespace orrivane {
namespace {

/// The graph store tells of each step it takes; here only the outcome is worth reading.
class Unheard final : public console::Console {
  void write(std::string_view) override {}
  std::optional<std::string> read_line() override { return std::nullopt; }
};

std::vector<SeededGraph> seed_quietly() {
  Unheard unheard;
  const Seam<console::Console>::Replacement quietly(console::seam(), unheard);
  return seed_demo_graphs(paths::data_folder());
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  CLI::App app("Makes the prepared graphs of the demonstrations in ~/.qrv-kg, each one that is missing.");
  CLI11_PARSE(app, argc, argv);
  using namespace orrivane;
  try {
    for (const SeededGraph& graph : seed_quietly()) {
      if (graph.created) {
        console::line("Created {}", graph.file);
      } else {
        console::line("{} is there already", graph.file);
      }
    }
    return 0;
  } catch (const std::exception& error) {
    fmt::print(stderr, "The demo graphs could not be made: {}\n", error.what());
    return 1;
  }
}
