/*
 * Answers requests for the graph map: `/` gives the page, and `/snapshot` gives the graph as JSON,
 * built anew for each request.
 */
#include "terminal/graph_server.h"

#include <cstdlib>
#include <tuple>

#include "engine/briefs/graph_snapshot.h"
#include "terminal/prompts.h"

namespace orrivane::graph_server {

std::unique_ptr<http::Server> launch(const KuzuDriver& driver, bool open_browser) {
  // Captures the driver by value, because the handler outlives this call inside the server.
  const auto serve = [driver](const http::Request& request) -> http::Response {
    if (request.target == "/snapshot") return http::json_reply(build_graph_snapshot(driver));
    if (request.target != "/") throw http::Error(404, "Not Found");
    return {.headers = {{"content-type", "text/html; charset=utf-8"}}, .body = prompts::graph_map.fill()};
  };
  auto server = std::make_unique<http::Server>(serve, http::ServerOptions{.port = 5173});
  // The trailing `&` lets the shell return without waiting for the browser.
  const std::string command = fmt::format("xdg-open {} </dev/null >/dev/null 2>&1 &", server->url());
  if (open_browser) std::ignore = std::system(command.c_str());
  return server;
}

}  // namespace orrivane::graph_server
