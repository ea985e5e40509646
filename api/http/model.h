#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/ordered_map.h"

/// Declares a request or reply body: the struct, its validation, its JSON and its entry in the API description.
/// A field is `(type, name)` when required and `(type, name, default)` otherwise:
///
///     ORRIVANE_MODEL(ExploreTurnRequest,
///                    (std::string, session_id),
///                    (std::optional<double>, hours, std::nullopt));
///
/// A request's types are text, bool, integers, double, `Json` (anything), and `std::optional` (admits null),
/// `std::vector` and `OrderedMap` (an object) of those. A reply may also hold whatever converts to JSON.
#define ORRIVANE_MODEL(Name, ...)                                                                            \
  struct Name {                                                                                              \
    ORRIVANE_EACH(ORRIVANE_MODEL_MEMBER, __VA_ARGS__)                                                        \
    static constexpr std::string_view MODEL_NAME = #Name;                                                    \
    static void for_each_field(auto& model, auto visit) { ORRIVANE_EACH(ORRIVANE_MODEL_VISIT, __VA_ARGS__) } \
  }

#define ORRIVANE_MODEL_MEMBER(Type, name, ...) Type name = Type(__VA_ARGS__);
#define ORRIVANE_MODEL_VISIT(Type, name, ...) visit(#name, model.name, /*required=*/true __VA_OPT__(&&false));

// Applies a macro to each of up to 64 parenthesised argument lists.
#define ORRIVANE_EACH(apply, ...) ORRIVANE_RESCAN_64(ORRIVANE_EACH_STEP(apply, __VA_ARGS__))
#define ORRIVANE_EACH_STEP(apply, first, ...) \
  apply first __VA_OPT__(ORRIVANE_EACH_AGAIN ORRIVANE_PARENTHESES(apply, __VA_ARGS__))
#define ORRIVANE_EACH_AGAIN() ORRIVANE_EACH_STEP
#define ORRIVANE_PARENTHESES ()
#define ORRIVANE_RESCAN_64(...) \
  ORRIVANE_RESCAN_16(ORRIVANE_RESCAN_16(ORRIVANE_RESCAN_16(ORRIVANE_RESCAN_16(__VA_ARGS__))))
#define ORRIVANE_RESCAN_16(...) ORRIVANE_RESCAN_4(ORRIVANE_RESCAN_4(ORRIVANE_RESCAN_4(ORRIVANE_RESCAN_4(__VA_ARGS__))))
#define ORRIVANE_RESCAN_4(...) ORRIVANE_RESCAN(ORRIVANE_RESCAN(ORRIVANE_RESCAN(ORRIVANE_RESCAN(__VA_ARGS__))))
#define ORRIVANE_RESCAN(...) __VA_ARGS__

namespace orrivane::http {

template <class Type>
concept Model = requires {
  Type::MODEL_NAME;
};

/// What is wrong with a request. A problem names a place and never quotes a value, which may be a key.
class Problems {
 public:
  void add(const std::string& place, std::string_view message);
  /// Throws an Error with status 422 that lists them, if there are any.
  void throw_if_any() const;

 private:
  Json list_ = Json::array();
};

/// How one type is described and read. The default serves types that occur only in replies.
template <class Type>
struct Field {
  static Json schema() { return Json::object(); }
  static void read(const Json& value, Type& out, const std::string&, Problems&) requires std::same_as<Type, Json> {
    out = value;
  }
};

template <class Type>
concept Scalar = std::same_as<Type, std::string> || std::is_arithmetic_v<Type>;

template <Scalar Type>
struct Field<Type> {
  static constexpr std::string_view KIND = std::same_as<Type, std::string> ? "string"
                                           : std::same_as<Type, bool>      ? "boolean"
                                           : std::integral<Type>           ? "integer"
                                                                           : "number";

  static Json schema() { return {{"type", KIND}}; }

  static void read(const Json& value, Type& out, const std::string& place, Problems& problems) {
    if (!fits(value)) return problems.add(place, fmt::format("Input should be a valid {}", KIND));
    out = value.get<Type>();
  }

  static bool fits(const Json& value) {
    if constexpr (KIND == "integer") {
      if (value.is_number_unsigned()) return std::in_range<Type>(value.get<std::uint64_t>());
      return value.is_number_integer() && std::in_range<Type>(value.get<std::int64_t>());
    } else {
      return value.type_name() == KIND;
    }
  }
};

template <class Type>
struct Field<json::Written<Type>> {
  static Json schema() { return Field<Type>::schema(); }
};

template <class Type>
struct Field<std::optional<Type>> {
  static Json schema() { return {{"anyOf", Json::array({Field<Type>::schema(), Json{{"type", "null"}}})}}; }

  static void read(const Json& value, std::optional<Type>& out, const std::string& place, Problems& problems) {
    out.reset();
    if (!value.is_null()) Field<Type>::read(value, out.emplace(), place, problems);
  }
};

template <class Type>
struct Field<std::vector<Type>> {
  static Json schema() { return {{"type", "array"}, {"items", Field<Type>::schema()}}; }

  static void read(const Json& value, std::vector<Type>& out, const std::string& place, Problems& problems) {
    if (!value.is_array()) return problems.add(place, "Input should be a valid list");
    out.clear();
    for (const Json& item : value) Field<Type>::read(item, out.emplace_back(), place, problems);
  }
};

template <class Type>
struct Field<OrderedMap<Type>> {
  static Json schema() { return {{"type", "object"}, {"additionalProperties", Field<Type>::schema()}}; }

  static void read(const Json& value, OrderedMap<Type>& out, const std::string& place, Problems& problems) {
    if (!value.is_object()) return problems.add(place, "Input should be a valid object");
    out = {};
    for (const auto& [key, member] : value.items()) Field<Type>::read(member, out[key], place, problems);
  }
};

/// A closed vocabulary, as its names. It occurs only in replies.
template <Vocabulary Type>
struct Field<Type> {
  static Json schema() {
    Json names = Json::array();
    for (const std::string_view name : names_of(Type{})) names.push_back(name);
    return {{"type", "string"}, {"enum", std::move(names)}};
  }
};

template <Model Type>
struct Field<Type> {
  static Json schema() {
    Json schema{{"title", Type::MODEL_NAME}, {"type", "object"}};
    const Type defaults;
    Type::for_each_field(defaults, [&]<class Member>(const char* name, const Member& member, bool required) {
      Json& property = schema["properties"][name] = Field<Member>::schema();
      if (required) schema["required"].push_back(name);
      if (!required) property["default"] = member;
    });
    return schema;
  }

  static void read(const Json& value, Type& out, const std::string& place, Problems& problems) {
    if (!value.is_object()) return problems.add(place, "Input should be a JSON object");
    Type::for_each_field(out, [&]<class Member>(const char* name, Member& member, bool required) {
      if (json::has(value, name))
        return Field<Member>::read(json::at(value, name), member, place + '.' + name, problems);
      if (required) problems.add(place + '.' + name, "Field required");
    });
  }
};

/// A reply's struct that converts to JSON member by member: an object that always holds each of them.
template <class Type>
concept Record = !Model<Type> && requires(const Type& record) {
  json_record_name(&record);
  for_each_json_member(record, [](const char*, const auto&) {});
};

template <Record Type>
struct Field<Type> {
  static Json schema() {
    Json schema{{"title", json_record_name(static_cast<const Type*>(nullptr))}, {"type", "object"}};
    const Type example{};
    for_each_json_member(example, [&]<class Member>(const char* name, const Member&) {
      schema["properties"][name] = Field<Member>::schema();
      schema["required"].push_back(name);
    });
    return schema;
  }
};

}  // namespace orrivane::http

template <orrivane::http::Model Type>
struct nlohmann::adl_serializer<Type> {
  static void to_json(orrivane::Json& out, const Type& model) {
    Type::for_each_field(model, [&](const char* name, const auto& member, bool) { out[name] = member; });
  }
};
