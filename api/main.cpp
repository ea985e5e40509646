#include <csignal>
#include <cstdlib>

#include <CLI/CLI.hpp>
#include <sys/resource.h>

#include "api/application.h"
#include "api/core/lifespan.h"
#include "api/http/server.h"
#include "engine/start_up.h"
#include "support/console.h"

namespace orrivane {
namespace {

constexpr auto SHUTDOWN_GRACE = std::chrono::seconds(5);

/// Blocked before any thread starts, so that only `sigwait` ever sees them.
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

/// Every connection takes a descriptor, and the usual soft limit is 1024.
void allow_many_connections() {
  rlimit descriptors{};
  getrlimit(RLIMIT_NOFILE, &descriptors);
  descriptors.rlim_cur = descriptors.rlim_max;
  setrlimit(RLIMIT_NOFILE, &descriptors);
}

void serve(const http::ServerOptions& options) {
  const sigset_t stop_signals = block_stop_signals();
  std::signal(SIGPIPE, SIG_IGN);
  allow_many_connections();
  initialize_engine();

  Lifespan lifespan;
  http::Server server(application(), options);
  console::line("Orrivane is ready. Open {}/ in your browser; Ctrl-C stops it.", server.url());

  int signal = 0;
  sigwait(&stop_signals, &signal);
  const bool all_answered = server.stop(SHUTDOWN_GRACE);
  lifespan.shut_down();
  // A handler can wait minutes for a model. All that was acknowledged is on disk, so it isn't waited for.
  if (!all_answered) std::_Exit(EXIT_SUCCESS);
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  orrivane::http::ServerOptions options{.port = 8000};
  CLI::App command_line("The Orrivane Engine as an HTTP service with browser pages.", "orrivane_api");
  command_line.add_option("--host", options.host, "The address to listen on. There is no login: see the README.")
      ->capture_default_str();
  command_line.add_option("--port", options.port, "The port to listen on; 0 takes a free one.")->capture_default_str();
  CLI11_PARSE(command_line, argc, argv);

  try {
    orrivane::serve(options);
  } catch (const std::exception& error) {
    fmt::print(stderr, "orrivane_api: {}\n", error.what());
    return EXIT_FAILURE;
  }
}
