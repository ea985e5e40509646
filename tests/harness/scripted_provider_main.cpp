/*
 * Runs a scripted server as a process of its own, loaded with the given script if there is one.
 * The settings go to standard output as NAME=value lines, followed by the address, and the
 * server's threads then answer until a signal ends the process.
 */
#include <CLI/CLI.hpp>
#include <unistd.h>

#include "support/console.h"
#include "support/files.h"
#include "tests/harness/scripted_provider.h"

int main(int argc, char** argv) try {
  using namespace orrivane;
  int port = 0;
  std::string script;
  CLI::App app("Stands in for the model providers and the search service, and prints the settings that lead to it.");
  app.add_option("--port", port, "On 127.0.0.1; any free one by default")->check(CLI::Range(0, 65535));
  app.add_option("script", script, "A JSON script, as in docs/providers.md")->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  test::ScriptedServer server(port);
  if (!script.empty()) server.load(json::parse(files::read(script).value_or("")).value_or(Json()));
  for (const auto& [name, value] : server.settings()) console::line("{}={}", name, value);
  console::line("# listening on {}", server.url());
  // pause() returns after a handled signal, so it is called again: leaving main would take the
  // server down.
  for (;;) pause();
} catch (const std::exception& error) {
  fmt::print(stderr, "scripted_provider: {}\n", error.what());
  return 1;
}
