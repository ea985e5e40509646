/*
 * Joins the decision routes and the rights routes into one list.
 */
#include "api/demos/routes.h"

namespace orrivane {

http::Routes demo_routes() {
  http::Routes routes = demo_decision_routes();
  std::ranges::move(demo_rights_routes(), std::back_inserter(routes));
  return routes;
}

}  // namespace orrivane
