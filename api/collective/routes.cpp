/*
 * Gathers the route lists of six groups into one, calling each group's function in turn.
 */
#include "api/collective/routes.h"

#include "api/collective/assessments.h"
#include "api/collective/briefing.h"
#include "api/collective/ends.h"
#include "api/collective/exchange.h"
#include "api/collective/records.h"
#include "api/collective/verdicts.h"

namespace orrivane {

http::Routes collective_routes() {
  http::Routes routes;
  for (const auto group : {project_record_routes, project_end_routes, exchange_routes, verdict_routes, briefing_routes,
                           assessment_routes}) {
    // Each call returns its list by value, so the routes can be moved out, not copied.
    std::ranges::move(group(), std::back_inserter(routes));
  }
  return routes;
}

}  // namespace orrivane
