// seed_demo_graphs: makes the demonstrations' graphs in ~/.qrv-kg, each one that is missing.

#include <CLI/CLI.hpp>

#include "api/demos/seeder/demo_graphs.h"
#include "support/console.h"

int main(int argc, char** argv) {
  CLI::App app("Makes the prepared graphs of the demonstrations in ~/.qrv-kg, each one that is missing.");
  CLI11_PARSE(app, argc, argv);
  using namespace orrivane;
  try {
    for (const SeededGraph& graph : seed_demo_graphs(paths::data_folder())) {
      if (graph.created) {
        console::line("Created {}", graph.file);
      } else {
        console::line("{} is there already", graph.file);
      }
    }
    return 0;
  } catch (const std::exception& error) {
    console::line("The demo graphs could not be made: {}", error.what());
    return 1;
  }
}
