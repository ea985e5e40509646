#include "api/pages/pages.h"

#include "support/clock.h"

namespace orrivane {
namespace {

Json health() { return {{"status", "ok"}, {"timestamp", clock::unix_seconds()}}; }

}  // namespace

Path static_folder() { return paths::program_folder() / "static"; }

http::Routes page_routes() {
  return {
      {"GET", "/health", health},
  };
}

}  // namespace orrivane
