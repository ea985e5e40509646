#include "api/application.h"

#include "api/audit/routes.h"
#include "api/collective/routes.h"
#include "api/core/who_pays.h"
#include "api/decide/routes.h"
#include "api/demos/routes.h"
#include "api/dialogue/routes.h"
#include "api/editor/routes.h"
#include "api/explorer/routes.h"
#include "api/guide/routes.h"
#include "api/health/routes.h"
#include "api/http/layers.h"
#include "api/http/openapi.h"
#include "api/identities/routes.h"
#include "api/organisation_mediation/routes.h"
#include "api/pages/pages.h"
#include "api/sessions/routes.h"
#include "api/setup/routes.h"
#include "api/think/routes.h"
#include "api/tutorial/routes.h"
#include "api/views/routes.h"
#include "engine/organisation/member_key.h"
#include "engine/organisation/person_name.h"
#include "graph_store/connection.h"
#include "inference/authorization.h"
#include "inference/base/request_context.h"
#include "support/console.h"
#include "support/json.h"
#include "support/regex.h"

namespace orrivane {
namespace {

/// In the order in which requests are matched.
constexpr std::array ROUTE_GROUPS{
    page_routes,       session_routes,  setup_routes,
    tutorial_routes,   dialogue_routes, explorer_routes,
    view_routes,       leaf_routes,     wiring_routes,
    branch_routes,     subtask_routes,  decide_routes,
    health_routes,     audit_routes,    think_routes,
    checkin_routes,    reflect_routes,  seeder_routes,
    collective_routes, guide_routes,    organisation_mediation_routes,
    identity_routes,   group_routes,    demo_routes,
};

Json api_description();

bool names_session(const http::Route& route) {
  const Json& body = json::has(route.body_schema, "anyOf") ? route.body_schema["anyOf"][0] : route.body_schema;
  return json::has(json::at(body, "properties"), "session_id") ||
         std::ranges::any_of(route.parameters, [](const http::Parameter& value) { return value.name == "session_id"; });
}

/// What every route that names a session may answer before its handler does anything: the session is unknown (404),
/// or its group was deleted (410). And what a POST, which may ask for a model call, answers when nobody pays for that
/// call (502).
void describe_layers(http::Routes& routes) {
  for (http::Route& route : routes) {
    if (names_session(route)) route.statuses.insert({404, 410});
    if (route.method == "POST") route.statuses.insert(502);
  }
}

http::Routes all_routes() {
  http::Routes routes{{"GET", "/openapi.json", api_description, http::Route::HIDDEN}};
  for (const auto group : ROUTE_GROUPS) std::ranges::move(group(), std::back_inserter(routes));
  describe_layers(routes);
  return routes;
}

Json api_description() {
  return describe_api({"Orrivane Engine API", "4.1", "QRV-KG Kantian ethics engine — REST interface"}, all_routes());
}

/// An endpoint that forgets to settle who pays fails closed, instead of billing the operator.
struct InferenceAuthorizationMiddleware {
  http::Handler app;

  http::Response operator()(const http::Request& request) const {
    const InferenceScope scope({.authorization = InferenceAuthorization{InferenceAuthMode::DENIED}});
    return app(request);
  }
};

/// An absolute path in a message, and the last part of it.
const Regex PATH(R"((?<![\w.~])/(?:[^\s/:'"]+/)+([^\s/:'"]+))");

/// A graph or a side file that can't be opened or written is something that the person can act on, such as a full
/// disk, so they are told, and so is whoever watches the service. A file's failure names the file and the cause; the
/// reply, as every failure of ours that a handler reports, names the file alone, not where it lies on the server's
/// disk.
http::Handler with_storage_errors_told(http::Handler next) {
  return [next = std::move(next)](const http::Request& request) {
    const auto told = [&](const std::exception& error) {
      console::line("[API ERROR]: A {} request failed: {}", request.method, error.what());
      return http::Error(500, PATH.replace(error.what(), "\\1"));
    };
    try {
      return next(request);
    } catch (const http::Error& error) {
      Json body = json::parse(error.reply().body).value_or(Json::object());
      const Json detail = json::at(body, "detail");
      if (error.reply().status != 500 || !detail.is_string()) throw;
      throw http::Error(500, PATH.replace(detail.get<std::string>(), "\\1"), std::move(body));
    } catch (const DeletedGroupError& error) {
      // Nothing failed: the group is gone, and its members are told so.
      throw http::Error(410, error.what());
    } catch (const GraphError& error) {
      throw told(error);
    } catch (const std::system_error& error) {
      throw told(error);
    }
  };
}

/// A model call that nobody pays for ends its request here, with the reason, wherever in the request it was asked
/// for: no step's stand-in for a failed call can answer in its place. A route whose reply tells a refusal in its own
/// shape catches it first.
http::Handler with_unpaid_calls_refused(http::Handler next) {
  return [next = std::move(next)](const http::Request& request) {
    try {
      return next(request);
    } catch (UnpaidCall& unpaid) {
      throw http::Error(502, std::move(unpaid.reason), {{"outcome", "refused"}});
    }
  };
}

/// A name that `PersonName::read` refuses (no letter or digit, too long, or one that would reach another person's
/// earlier files) is refused where it enters, before anything is written, with one status and one sentence for each.
http::Handler with_names_refused(http::Handler next) {
  return [next = std::move(next)](const http::Request& request) {
    try {
      return next(request);
    } catch (const NamelessName& nameless) {
      throw http::Error(400, nameless.what());
    } catch (const NameTooLong& too_long) {
      throw http::Error(400, too_long.what());
    } catch (const NameTaken& taken) {
      throw http::Error(409, taken.what());
    }
  };
}

}  // namespace

http::Handler application() {
  offer_demo_when(demo_can_run);
  http::Handler app =
      with_storage_errors_told(with_unpaid_calls_refused(with_names_refused(http::router(all_routes()))));
  app = http::with_static_files("static", static_folder(), std::move(app));
  return InferenceAuthorizationMiddleware{http::with_cors(http::with_error_replies(std::move(app)))};
}

}  // namespace orrivane
