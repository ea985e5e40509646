#include "api/http/openapi.h"

#include "support/text.h"

namespace orrivane::http {
namespace {

ORRIVANE_MODEL(ErrorReply, (Json, detail));

/// Moves a model's schema among the shared ones and leaves a reference in its place.
Json referenced(const Json& schema, Json& shared) {
  const std::string model = json::text(schema, "title");
  if (model.empty()) return schema;
  shared[model] = schema;
  return {{"$ref", "#/components/schemas/" + model}};
}

Json content(std::string_view media_type, const Json& schema) { return {{media_type, {{"schema", schema}}}}; }

Json describe(const Parameter& parameter) {
  return {{"name", parameter.name},
          {"in", parameter.segment ? "path" : "query"},
          {"required", !parameter.fallback},
          {"schema", parameter.schema}};
}

Json describe(const Route& route, Json& shared) {
  const auto json_content = [&](const Json& schema) { return content("application/json", referenced(schema, shared)); };
  Json operation = Json::object();
  if (!route.description.empty()) operation["description"] = route.description;
  for (const Parameter& parameter : route.parameters) operation["parameters"].push_back(describe(parameter));
  if (!route.body_schema.is_null()) {
    const bool admits_null = json::has(route.body_schema, "anyOf");
    operation["requestBody"] = {{"required", !admits_null}, {"content", json_content(route.body_schema)}};
  } else if (route.takes_form) {
    operation["requestBody"] = {{"required", true}, {"content", content("multipart/form-data", {{"type", "object"}})}};
  }
  operation["responses"] = {
      {"200", {{"description", "Success"}}},
      {"default", {{"description", "A refusal or a failure"}, {"content", json_content(Field<ErrorReply>::schema())}}},
  };
  if (!route.reply_schema.is_null()) operation["responses"]["200"]["content"] = json_content(route.reply_schema);
  return operation;
}

}  // namespace

Json describe_api(const ApiInfo& info, const Routes& routes) {
  Json paths = Json::object();
  Json shared = Json::object();
  for (const Route& route : routes) {
    if (route.visibility == Route::DESCRIBED) paths[route.path][text::lower(route.method)] = describe(route, shared);
  }
  return {{"openapi", "3.1.0"}, {"info", info}, {"paths", paths}, {"components", {{"schemas", shared}}}};
}

}  // namespace orrivane::http
