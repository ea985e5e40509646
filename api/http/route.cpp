/*
 * Turns route rows into a request handler. A row's address is split once, at construction, into
 * path segments and parameters. For each request the router finds the matching row and gives its
 * `serve` a fresh Binder, which reads the values from the address and the body. Problems with
 * values collect in the Binder, and `serve` throws them together before the handler runs.
 */
#include "api/http/route.h"

#include <algorithm>
#include <stdexcept>

#include "support/number.h"
#include "support/text.h"

namespace orrivane::http {
namespace {

bool is_placeholder(std::string_view segment) { return segment.starts_with('{'); }

/// A text from the address as a value of the wanted kind. What doesn't convert stays text and is refused as such.
Json converted(const std::string& value, const Json& schema) {
  // With kind "integer", "12" becomes the number 12, while "abc" stays text, which Field::read
  // then reports as not a valid integer. For kind "string", "12" stays text as well.
  const std::string kind = json::text(schema, "type");
  if (const auto whole = number::parse_integer(value); whole && kind == "integer") return *whole;
  if (const auto real = number::parse(value); real && kind == "number") return *real;
  if (kind == "boolean" && text::is_one_of(text::lower(value), {"true", "1"})) return true;
  if (kind == "boolean" && text::is_one_of(text::lower(value), {"false", "0"})) return false;
  return value;
}

}  // namespace

std::optional<Binder::Input> Binder::next_parameter() {
  // Each call moves on one parameter, so calls must follow the order of the handler's scalar
  // arguments. assign_schemas has checked that the counts agree, which keeps the iterator from
  // running past the end.
  const Parameter& parameter = *parameter_++;
  const std::string place = (parameter.segment ? "path." : "query.") + parameter.name;
  std::optional<std::string> value = parameter.fallback;
  if (parameter.segment) {
    // The index is in range because matches_path has already required as many segments as the
    // pattern has.
    value = target_.segments[*parameter.segment];
  } else if (target_.query.contains(parameter.name)) {
    value = target_.query.at(parameter.name);
  }
  if (value) return Input{place, converted(*value, parameter.schema)};
  problems_.add(place, "Field required");
  return std::nullopt;
}

std::optional<Binder::Input> Binder::body() {
  // An empty body reads as null: an optional model accepts that, and a required one reports a
  // problem.
  if (request_.body.empty()) return Input{"body", nullptr};
  if (std::optional<Json> value = json::parse(request_.body)) return Input{"body", std::move(*value)};
  problems_.add("body", "The body is not valid JSON, or is nested too deeply");
  return std::nullopt;
}

Route::Route(std::string_view method, std::string_view address, Visibility visibility)
    : method(method),
      path(text::before(address, "?")),
      visibility(visibility),
      segments(text::split(path.substr(1), "/")) {
  // Path parameters are added before the query's, the order in which handlers declare their
  // arguments.
  for (std::size_t index = 0; index < segments.size(); ++index) {
    if (is_placeholder(segments[index])) parameters.push_back({text::strip(segments[index], "{}"), index});
  }
  for (const std::string& entry : text::split(text::after(address, "?"), "&")) {
    if (entry.empty()) continue;
    // "session_id&limit=20" makes session_id required, having no fallback, and gives limit the
    // fallback "20".
    parameters.push_back({.name = text::before(entry, "=")});
    if (text::contains(entry, "=")) parameters.back().fallback = text::after(entry, "=");
  }
}

void Route::assign_schemas(const std::vector<Json>& value_schemas) {
  if (value_schemas.size() != parameters.size()) {
    throw std::logic_error(fmt::format("{} {} names {} values, but its handler takes {}", method, path,
                                       parameters.size(), value_schemas.size()));
  }
  for (std::size_t index = 0; index < parameters.size(); ++index) {
    Parameter& parameter = parameters[index];
    parameter.schema = value_schemas[index];
    // The default is converted like a sent value, so an integer's "20" is described as the number
    // 20.
    if (parameter.fallback) parameter.schema["default"] = converted(*parameter.fallback, value_schemas[index]);
  }
}

bool Route::matches_path(const Target& target) const {
  // Differing segment counts never match, and an empty segment doesn't fill a placeholder.
  return std::ranges::equal(segments, target.segments, [](const std::string& pattern, const std::string& segment) {
    return is_placeholder(pattern) ? !segment.empty() : pattern == segment;
  });
}

Handler router(Routes routes) {
  return [routes = std::move(routes)](const Request& request) {
    const Target target = Target::parse(request.target);
    bool path_known = false;
    for (const Route& route : routes) {
      if (!route.matches_path(target)) continue;
      // The search goes on after a method mismatch, since a later row may serve the same path with
      // another method. Only after the last row is 405 or 404 decided.
      path_known = true;
      if (route.method != request.method) continue;
      Binder binder(request, target, route.parameters);
      return route.serve(binder);
    }
    throw path_known ? Error(405, "Method Not Allowed") : Error(404, "Not Found");
  };
}

}  // namespace orrivane::http
