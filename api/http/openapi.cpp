#include "api/http/openapi.h"

#include "support/text.h"

namespace orrivane::http {
namespace {

/// `outcome` tells a refusal that came of a model call as what it was: "failed", "unread" or "refused".
ORRIVANE_MODEL(ErrorReply, (std::string, detail), (std::optional<std::string>, outcome, std::nullopt));

/// Where a request went wrong: its part ("body", "query", "path") and the names that lead to the value.
ORRIVANE_MODEL(Problem, (std::vector<std::string>, loc), (std::string, msg));

/// What the server and the layers before every handler may answer on any operation, each with a detail that they give:
/// an address or a request that can't be read (400), a body or headers past their limits, a failure of ours, too busy.
struct LayerReply {
  int status;
  std::string_view detail;
};
constexpr std::array ALWAYS_ANSWERED{
    LayerReply{400, "The address must be UTF-8 text without a NUL"}, LayerReply{413, "The request's body is too large"},
    LayerReply{431, "The request's headers are too large"},          LayerReply{500, "Internal Server Error"},
    LayerReply{503, "The service is too busy, or is shutting down"},
};

const OrderedMap<std::string>& status_texts() {
  static const OrderedMap<std::string> TEXTS{
      {"400", "The request can't be carried out as it stands"},
      {"403", "Not allowed for this caller"},
      {"404", "Not found"},
      {"409", "In conflict with what is stored"},
      {"410", "Gone for good"},
      {"413", "The body is too large"},
      {"422", "A value is missing or of the wrong kind"},
      {"423", "Locked for now"},
      {"431", "The headers are too large"},
      {"500",
       "A failure of ours, such as storage that can't be read or written, or a model's reply that can't be read"},
      {"502", "The model gave no usable answer, or none can be called"},
      {"503", "Busy, or shutting down"},
  };
  return TEXTS;
}

/// A 422 lists its problems, except where a handler refuses what a valid request holds: then a sentence or a record.
Json validation_reply() {
  Json schema = Field<ErrorReply>::schema();
  schema["title"] = "ValidationErrorReply";
  schema["properties"]["detail"] = {
      {"anyOf", Json::array({Field<std::vector<Problem>>::schema(), {{"type", "string"}}, {{"type", "object"}}})}};
  return schema;
}

Json example_of(int status) {
  if (status == 422) return {{"detail", Json::array({{{"loc", {"body", "session_id"}}, {"msg", "Field required"}}})}};
  for (const auto& [layer_status, detail] : ALWAYS_ANSWERED) {
    if (layer_status == status) return {{"detail", detail}};
  }
  return {{"detail", status_texts().value_or(std::to_string(status), "Refused")}};
}

/// Moves a model's schema among the shared ones and leaves a reference in its place.
Json referenced(const Json& schema, Json& shared) {
  const std::string model = json::text(schema, "title");
  if (model.empty()) {
    Json copy = schema;
    for (const char* key : {"items", "additionalProperties"}) {
      if (json::has(copy, key)) copy[key] = referenced(copy[key], shared);
    }
    if (json::has(copy, "anyOf")) {
      for (Json& choice : copy["anyOf"]) choice = referenced(choice, shared);
    }
    return copy;
  }
  Json model_schema = schema;
  if (json::has(model_schema, "properties")) {
    for (auto& [name, property] : model_schema["properties"].items()) property = referenced(property, shared);
  }
  Json reference{{"$ref", "#/components/schemas/" + model}};
  if (json::has(model_schema, "default")) {
    reference["default"] = model_schema["default"];
    model_schema.erase("default");
  }
  // Two shapes under one name: the later stays where it is used, so that neither is described as the other.
  if (json::has(shared, model) && shared[model] != model_schema) return model_schema;
  shared[model] = model_schema;
  return reference;
}

Json content(std::string_view media_type, const Json& schema) { return {{media_type, {{"schema", schema}}}}; }

Json describe(const Parameter& parameter) {
  return {{"name", parameter.name},
          {"in", parameter.segment ? "path" : "query"},
          {"required", !parameter.fallback},
          {"schema", parameter.schema}};
}

Json success(const Route& route, Json& shared) {
  if (route.replies_file) {
    return {{"description", "A file to save"},
            {"content", content("application/octet-stream", {{"type", "string"}, {"format", "binary"}})}};
  }
  if (route.reply_schema.is_null()) return {{"description", "Success"}};
  Json schema = referenced(route.reply_schema, shared);
  // A handler that returns plain JSON declares no shape: say so rather than promise one.
  if (schema.empty()) schema = {{"description", UNDECLARED_REPLY}};
  return {{"description", "Success"}, {"content", content("application/json", schema)}};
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
  operation["responses"]["200"] = success(route, shared);
  std::set<int> statuses = route.statuses;
  for (const LayerReply& reply : ALWAYS_ANSWERED) statuses.insert(reply.status);
  // A path value that holds an encoded "/" would name another address.
  if (std::ranges::any_of(route.parameters, [](const Parameter& parameter) { return parameter.segment.has_value(); })) {
    statuses.insert(404);
  }
  for (const int status : statuses) {
    Json body = json_content(status == 422 ? validation_reply() : Field<ErrorReply>::schema());
    body["application/json"]["example"] = example_of(status);
    operation["responses"][std::to_string(status)] = {
        {"description", status_texts().value_or(std::to_string(status), "Refused")}, {"content", body}};
  }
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
