/*
 * Joins six route tables into one: the law routes start the list, and the other five are moved
 * onto its end in the order written here.
 */
#include "api/organisation_mediation/routes.h"

namespace orrivane {

http::Routes organisation_mediation_routes() {
  http::Routes routes = law_routes();
  std::ranges::move(context_routes(), std::back_inserter(routes));
  std::ranges::move(team_decide_routes(), std::back_inserter(routes));
  std::ranges::move(mediation_routes(), std::back_inserter(routes));
  std::ranges::move(async_mediation_routes(), std::back_inserter(routes));
  std::ranges::move(checkpoint_routes(), std::back_inserter(routes));
  return routes;
}

}  // namespace orrivane
