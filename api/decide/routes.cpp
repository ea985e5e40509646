/*
 * Joins the assessment routes and the dialogue routes into one list.
 */
#include "api/decide/routes.h"

namespace orrivane {

http::Routes decide_routes() {
  http::Routes routes = decide_assessment_routes();
  std::ranges::move(decide_dialogue_routes(), std::back_inserter(routes));
  return routes;
}

}  // namespace orrivane
