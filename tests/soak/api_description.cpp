#include "tests/soak/api_description.h"

#include <filesystem>

#include "support/http_client.h"
#include "support/text.h"

namespace orrivane::test {
namespace {

namespace fs = std::filesystem;

/// An optional body is described as its model or null; its cases are the model's.
Json resolved(const Json& schema, const Json& description) {
  if (schema.contains("anyOf")) return resolved(schema["anyOf"][0], description);
  const std::string reference = json::text(schema, "$ref");
  if (reference.empty()) return schema;
  return description["components"]["schemas"][text::after(reference, "#/components/schemas/")];
}

}  // namespace

std::vector<Operation> operations_of(const Json& description) {
  std::vector<Operation> operations;
  for (const auto& [path, methods] : description["paths"].items()) {
    for (const auto& [method, operation] : methods.items()) {
      const Json& schema = json::at(
          json::object(json::object(json::object(operation, "requestBody"), "content"), "application/json"), "schema");
      operations.push_back({.method = text::upper(method),
                            .path = path,
                            .parameters = operation.value("parameters", Json::array()),
                            .body = schema.is_null() ? schema : resolved(schema, description)});
    }
  }
  return operations;
}

std::string kind_of(const Json& schema) {
  if (schema.contains("anyOf")) return kind_of(schema["anyOf"][0]);
  return json::text(schema, "type");
}

std::string target_of(const Operation& operation, const std::map<std::string, std::string>& values,
                      const std::optional<std::string>& raw, std::string_view left_out) {
  std::string target = operation.path;
  std::vector<std::string> query;
  for (const Json& parameter : operation.parameters) {
    const std::string name = parameter["name"];
    const std::string& value = values.at(name);
    if (parameter["in"] == "path") {
      target =
          text::replace(target, "{" + name + "}", raw && *raw == value ? value : http_client::percent_encode(value));
    } else if (name != left_out) {
      query.push_back(name + "=" + http_client::percent_encode(value));
    }
  }
  return query.empty() ? target : target + "?" + text::join(query, "&");
}

std::set<std::string> files_under(const Path& folder, const std::vector<Path>& skipped) {
  std::set<std::string> found;
  std::error_code ignored;
  for (auto entry = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ignored);
       entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
    if (std::ranges::find(skipped, entry->path()) != skipped.end()) {
      entry.disable_recursion_pending();
      continue;
    }
    found.insert(fs::relative(entry->path(), folder, ignored));
  }
  return found;
}

}  // namespace orrivane::test
