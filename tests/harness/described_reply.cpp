/*
 * Walks a JSON value and its schema together, collecting a sentence for each departure, and judges
 * an HTTP reply by the operation of an API description that serves its target. A reply is matched
 * to a path and verb, then to its status, then to its media type. Each of these steps can settle
 * the outcome, with one sentence or none, and only a JSON body that the description promises goes
 * on to the schema walk, which may find several departures. An empty list means that nothing was
 * found.
 */
#include "tests/harness/described_reply.h"

#include <cmath>

#include "api/http/target.h"
#include "support/text.h"

namespace orrivane::test {
namespace {

// A type name outside this list fits no value, so it shows up as a departure instead of passing
// unnoticed.
bool has_type(const Json& value, const std::string& type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "null") return value.is_null();
  if (type == "number") return value.is_number();
  if (type == "integer") {
    // A float without a fraction counts as an integer: 3.0 equals its truncation and fits, while
    // 3.5 truncates to 3 and doesn't.
    return value.is_number_integer() || (value.is_number_float() && std::trunc(value.get<double>()) == value);
  }
  return false;
}

void check(const Json& value, const Json& schema, const Json& root, const std::string& place,
           std::vector<std::string>& found) {
  // A schema that isn't an object, such as `true` under additionalProperties, asks nothing of the
  // value.
  if (!schema.is_object()) return;
  const auto wrong = [&](std::string_view what) { found.push_back(fmt::format("{}: {}", place, what)); };
  if (json::has(schema, "$ref")) {
    const std::string name = text::after(json::text(schema, "$ref"), "#/components/schemas/");
    const Json& shared = json::at(json::at(root, "components"), "schemas");
    if (!json::has(shared, name)) return wrong(fmt::format("refers to {}, which isn't described", name));
    // The walk goes on after the reference, so keywords that stand beside "$ref" are checked as
    // well.
    check(value, shared[name], root, place, found);
  }
  if (json::has(schema, "anyOf")) {
    // Each choice gets a list of its own, so that the departures from a choice that doesn't fit
    // never reach `found`.
    const bool any = std::ranges::any_of(schema["anyOf"], [&](const Json& choice) {
      std::vector<std::string> departures;
      check(value, choice, root, place, departures);
      return departures.empty();
    });
    if (!any)
      wrong(fmt::format("{} fits none of {}", json::compact(value).substr(0, 200), json::compact(schema["anyOf"])));
  }
  if (json::has(schema, "enum") && std::ranges::find(schema["enum"], value) == schema["enum"].end()) {
    wrong(fmt::format("{} isn't one of {}", json::compact(value), json::compact(schema["enum"])));
  }
  if (json::has(schema, "type")) {
    const Json& types = schema["type"];
    // A list of types is met by one of them: null fits ["string", "null"].
    const bool fits = types.is_array()
                          ? std::ranges::any_of(types, [&](const Json& type) { return has_type(value, type); })
                          : has_type(value, types.get<std::string>());
    // A value of the wrong type is reported once and not examined further, since its members or
    // items would only add noise.
    if (!fits)
      return wrong(fmt::format("{} is not of type {}", json::compact(value).substr(0, 200), json::compact(types)));
  }
  if (value.is_object()) {
    for (const Json& name : json::at(schema, "required")) {
      if (!value.contains(name.get<std::string>())) wrong(fmt::format("lacks {}", name.get<std::string>()));
    }
    const Json& properties = json::at(schema, "properties");
    for (const auto& [name, member] : value.items()) {
      // additionalProperties is consulted only for a member that `properties` doesn't name. With
      // neither, the member passes. The place grows on the way down, as in body.items[2].name.
      if (json::has(properties, name)) {
        check(member, properties[name], root, place + "." + name, found);
      } else if (json::has(schema, "additionalProperties")) {
        check(member, schema["additionalProperties"], root, place + "." + name, found);
      }
    }
  }
  if (value.is_array() && json::has(schema, "items")) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      check(value[index], schema["items"], root, fmt::format("{}[{}]", place, index), found);
    }
  }
}

// Compares a path template with a target segment by segment: "/a/{id}" fits the segments a and 7,
// but not a alone, nor a followed by an empty segment. The pattern must not be empty, because its
// first character is dropped.
bool matches(std::string_view pattern, const std::vector<std::string>& segments) {
  const std::vector<std::string> parts = text::split(pattern.substr(1), "/");
  if (parts.size() != segments.size()) return false;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (parts[index].starts_with('{') ? segments[index].empty() : parts[index] != segments[index]) return false;
  }
  return true;
}

}  // namespace

// Places are told from "body", which `undescribed` relies on when it builds its sentences.
std::vector<std::string> schema_mismatches(const Json& value, const Json& schema, const Json& root) {
  std::vector<std::string> found;
  check(value, schema, root, "body", found);
  return found;
}

std::vector<std::string> undescribed(const Json& api, std::string_view method, std::string_view target,
                                     const http::Response& reply) {
  std::vector<std::string> segments;
  try {
    segments = http::Target::parse(target).segments;
  } catch (const http::Error&) {
    return {};  // Refused before any operation is reached.
  }
  // Operations are keyed by lower-case verbs, so GET is looked up as "get".
  const std::string verb = text::lower(method);
  const std::string json_type = reply.headers.value_or("content-type", "");
  for (const auto& [path, operations] : json::at(api, "paths").items()) {
    // A path that fits but lacks the verb is passed over, as a later one may have it. The first
    // that has both decides.
    if (!matches(path, segments) || !json::has(operations, verb)) continue;
    const std::string where = fmt::format("{} {} answered {}", method, path, reply.status);
    const Json& responses = json::at(operations[verb], "responses");
    const std::string status = std::to_string(reply.status);
    if (!json::has(responses, status))
      return {where + ", which its description doesn't list: " + reply.body.substr(0, 300)};
    const Json& media = json::at(responses[status], "content");
    // Comparing only the start lets parameters such as "; charset=utf-8" follow the type.
    if (!json_type.starts_with("application/json")) {
      if (json::has(media, "application/json")) return {where + " without JSON, though its description promises JSON"};
      return {};
    }
    if (!json::has(media, "application/json")) return {where + " with JSON, though its description promises none"};
    const std::optional<Json> body = json::parse(reply.body);
    if (!body) return {where + " with a body that isn't JSON"};
    std::vector<std::string> found = schema_mismatches(*body, json::at(media["application/json"], "schema"), api);
    // A departure already begins with its place, so the whole reads like: GET /a/{id} answered
    // 200, and its body.name: 7 is not of type "string".
    for (std::string& departure : found) departure = where + ", and its " + departure;
    return found;
  }
  const bool json_reply = json_type.starts_with("application/json");
  if (!json_reply || reply.status == 404 || reply.status == 405 || segments.front() == "openapi.json") return {};
  return {fmt::format("{} {} answered {} but no operation of the description serves it", method, target, reply.status)};
}

}  // namespace orrivane::test
