/*
 * Maps browser paths to the front end's HTML files and answers a health probe. A handler in the
 * route table names one file and picks how it may be cached: page() leaves the choice to the
 * browser, while unstored_page() builds on page() and forbids keeping a copy. Both look the file
 * up under static_folder().
 */
#include "api/pages/pages.h"

#include "api/http/layers.h"
#include "support/clock.h"

namespace orrivane {
namespace {

http::Response page(std::string_view file) {
  http::Response reply = http::file_reply(static_folder() / file);
  // With no cache-control header, the browser falls back on its own rules for how long to reuse
  // the file.
  reply.headers.erase("cache-control");
  return reply;
}

http::Response root() { return unstored_page("firstlaunch.html"); }
http::Response app_page() { return unstored_page("chat.html"); }
http::Response moral_page() { return unstored_page("moral.html"); }
http::Response tree_page() { return page("tree.html"); }
http::Response org_matrix_page() { return page("org_matrix.html"); }
http::Response org_commitments_page() { return page("org_commitments.html"); }
http::Response nodes_page() { return page("nodes.html"); }
http::Response audit_page() { return page("audit.html"); }
http::Response collective_page() { return unstored_page("collective.html"); }

ORRIVANE_MODEL(ServiceHealth, (std::string, status), (double, timestamp));

ServiceHealth health() { return {.status = "ok", .timestamp = clock::unix_seconds()}; }

}  // namespace

http::Response unstored_page(std::string_view file) {
  http::Response reply = page(file);
  // "no-cache" would not do here: it still lets a copy be kept, so long as it is checked before
  // reuse.
  reply.headers["cache-control"] = "no-store";
  return reply;
}

Path static_folder() { return paths::program_folder() / "static"; }

http::Routes page_routes() {
  return {
      {"GET", "/", root, http::Route::HIDDEN},
      {"GET", "/app", app_page, http::Route::HIDDEN},
      {"GET", "/moral", moral_page, http::Route::HIDDEN},
      {"GET", "/tree", tree_page, http::Route::HIDDEN},
      {"GET", "/org-matrix", org_matrix_page, http::Route::HIDDEN},
      {"GET", "/org-commitments", org_commitments_page, http::Route::HIDDEN},
      {"GET", "/nodes", nodes_page, http::Route::HIDDEN},
      {"GET", "/audit", audit_page, http::Route::HIDDEN},
      {"GET", "/collective-login", collective_page, http::Route::HIDDEN},
      {"GET", "/health", health},
  };
}

}  // namespace orrivane
