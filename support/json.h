#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ordered_map.h"
#include "support/vocabulary.h"

namespace orrivane {

/// Keeps keys in insertion order. Copy one with `=`: `Json copy{value}` makes a list of one.
using Json = nlohmann::ordered_json;

/// Reading and writing JSON that nobody vouches for. No read inserts or throws: a missing member, a null, a value of
/// another kind and a `record` that is no object all give the fallback.
namespace json {

/// The whole text as one value; nothing when it is malformed or nested absurdly deep.
std::optional<Json> parse(std::string_view source);
/// Parses from the first `opener`, "{" or "[", to the last closer of that kind: JSON inside prose or a code fence.
std::optional<Json> parse_outermost(std::string_view source, char opener);

/// The member, or null. The reference points into `record`.
const Json& at(const Json& record, std::string_view key);
/// The member when it is a list, else an empty list. The reference points into `record`.
const Json& list(const Json& record, std::string_view key);
/// The member when it is an object, else an empty object. The reference points into `record`.
const Json& object(const Json& record, std::string_view key);
bool has(const Json& record, std::string_view key);

std::string text(const Json& record, std::string_view key, std::string_view fallback = "");
double number(const Json& record, std::string_view key, double fallback = 0.0);
/// A fraction is dropped.
std::int64_t integer(const Json& record, std::string_view key, std::int64_t fallback = 0);
/// The items of a list member that are text.
std::vector<std::string> texts(const Json& record, std::string_view key);

/// False for null, false, zero and an empty text, list or object.
bool truthy(const Json& value);
inline bool truthy(const Json& record, std::string_view key) { return truthy(at(record, key)); }

/// A model's yes where its prompt asks for true or false: true, a number other than zero, or the text "true" in any
/// case. Anything else is a no, the text "false" above all, which `truthy` would take for a yes.
bool says_yes(const Json& value);
inline bool says_yes(const Json& record, std::string_view key) { return says_yes(at(record, key)); }

/// A number, or a text that reads as one.
std::optional<double> as_number(const Json& value);
/// A value as a message shows it: text as it is, and otherwise None, True, 1.0, ['a', 2] or {'k': 'v'}.
std::string plain_text(const Json& value);

enum class Charset { ASCII, UTF8 };  ///< ASCII writes every other character as a \u escape.

/// The form of stored values and tool answers: {"a": [1.0, 1e-05], "b": "caf\u00e9"}.
std::string spaced(const Json& value, Charset charset = Charset::ASCII);
/// One member to a line, indented by two spaces a level, with no final line break.
std::string indented(const Json& value, Charset charset = Charset::ASCII);
/// The form on the wire: UTF-8 and no white space.
/// All three write invalid UTF-8 as U+FFFD and a number that is not finite as null.
std::string compact(const Json& value);

/// The text that a checksum or a content hash covers, the same from every installation: keys sorted by code point at
/// every depth, pure ASCII (U+007F escaped too), reals as `number::shortest` writes them and non-finite ones as NaN,
/// Infinity and -Infinity. TIGHT puts no white space anywhere; SPACED a blank after each "," and ":".
enum class Layout { TIGHT, SPACED };
std::string canonical(const Json& value, Layout layout);
/// As `parse`, also reading the words NaN, Infinity and -Infinity as reals. Nothing but white space may follow the
/// value. Throws std::invalid_argument with the parser's message.
Json parse_canonical(std::string_view source);

}  // namespace json

template <class Value>
void to_json(Json& out, const OrderedMap<Value>& map) {
  out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
}

}  // namespace orrivane

/// Beside a struct: converts it to a JSON object of these members, under their own names and in this order. Its
/// members can also be visited by name, so that a description of the JSON can be written from them, or by the text
/// that writes each one's key after the member before it, `,"name":`. The object has
/// room for every member before the first goes in: it keeps them in a vector, which copies each of them whole
/// whenever it grows, long lists too.
#define ORRIVANE_TO_JSON(Type, ...)                                                             \
  [[maybe_unused]] inline void to_json(::orrivane::Json& out, const Type& record) {             \
    out = ::orrivane::Json::object();                                                           \
    out.get_ref<::orrivane::Json::object_t&>().reserve(std::initializer_list<const char*>{      \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(ORRIVANE_TO_JSON_NAME, __VA_ARGS__))}          \
                                                           .size());                            \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(ORRIVANE_TO_JSON_MEMBER, __VA_ARGS__))             \
  }                                                                                             \
  [[maybe_unused]] inline constexpr const char* json_record_name(const Type*) { return #Type; } \
  [[maybe_unused]] inline void for_each_json_member(const Type& record, auto visit) {           \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(ORRIVANE_TO_JSON_VISIT, __VA_ARGS__))              \
  }                                                                                             \
  [[maybe_unused]] inline void for_each_json_member_keyed(const Type& record, auto visit) {     \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(ORRIVANE_TO_JSON_KEYED, __VA_ARGS__))              \
  }
#define ORRIVANE_TO_JSON_NAME(name) #name,
#define ORRIVANE_TO_JSON_MEMBER(name) out[#name] = record.name;
#define ORRIVANE_TO_JSON_VISIT(name) visit(#name, record.name);
#define ORRIVANE_TO_JSON_KEYED(name) visit(std::string_view(",\"" #name "\":"), record.name);

template <class Value>
struct nlohmann::adl_serializer<std::optional<Value>> {
  static void to_json(orrivane::Json& out, const std::optional<Value>& value) {
    if (value) out = *value;
  }
};

template <orrivane::Vocabulary Enum>
struct nlohmann::adl_serializer<Enum> {
  static void to_json(orrivane::Json& out, Enum value) { out = orrivane::name_of(value); }
};

namespace orrivane::json {

/// Appends `text` as `compact` writes a JSON string.
void append_text(std::string& out, std::string_view text);
/// Appends `value` as `compact` writes it.
void append_compact(std::string& out, const Json& value);
/// Appends `value` as `compact` writes that number.
void append_number(std::string& out, double value);

template <class Value>
concept DeclaredRecord = requires(const Value& record) {
  json_record_name(&record);
};

template <class Value>
inline constexpr bool is_optional_v = false;
template <class Value>
inline constexpr bool is_optional_v<std::optional<Value>> = true;

/// The JSON of a `Value`, written as `compact_of` writes it before the record that holds it is: so that it can be
/// written beside other work, and what it was written from let go of there. A record's description gives it as the
/// `Value` it was written from.
template <class Value>
struct Written {
  std::string compact = "null";
};

template <class Value>
inline constexpr bool is_written_v = false;
template <class Value>
inline constexpr bool is_written_v<Written<Value>> = true;

template <class Value>
inline constexpr bool is_list_v = false;
template <class Value>
inline constexpr bool is_list_v<std::vector<Value>> = !std::same_as<Value, bool>;

/// Appends `value` as `compact` writes the JSON that it converts to, without building that JSON first where `value`
/// is a record declared with ORRIVANE_TO_JSON, a list, an optional value or a text: a record member by member, through
/// the same declaration of its members. A listing of a thousand Leaves spent more on building the JSON between than on
/// writing it.
template <class Value>
void append_compact(std::string& out, const Value& value) {
  if constexpr (DeclaredRecord<Value>) {
    out += '{';
    bool first = true;
    // A member's name is the name of a member of the C++ record, which a JSON string holds as it stands, so its key
    // is written as one text, known when the program is built: a listing of a thousand Leaves writes 36,000 of them.
    for_each_json_member_keyed(value, [&](std::string_view key, const auto& member) {
      out.append(first ? key.substr(1) : key);
      first = false;
      append_compact(out, member);
    });
    out += '}';
  } else if constexpr (is_written_v<Value>) {
    out += value.compact;
  } else if constexpr (std::same_as<Value, std::string>) {
    append_text(out, value);
  } else if constexpr (std::same_as<Value, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::integral<Value>) {
    out += std::to_string(value);
  } else if constexpr (std::same_as<Value, double>) {
    append_number(out, value);
  } else if constexpr (is_optional_v<Value>) {
    if (value) {
      append_compact(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (is_list_v<Value>) {
    out += '[';
    for (std::size_t at = 0; at < value.size(); ++at) {
      if (at > 0) out += ',';
      append_compact(out, value[at]);
    }
    out += ']';
  } else {
    append_compact(out, Json(value));
  }
}

/// `compact` of the JSON that `value` converts to.
template <class Value>
std::string compact_of(const Value& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

template <class Value>
Written<Value> written_ahead(const Value& value) {
  return {compact_of(value)};
}

}  // namespace orrivane::json

template <class Value>
struct nlohmann::adl_serializer<orrivane::json::Written<Value>> {
  static void to_json(orrivane::Json& out, const orrivane::json::Written<Value>& value) {
    out = orrivane::Json::parse(value.compact);
  }
};
