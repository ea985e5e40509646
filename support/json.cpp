#include "support/json.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "support/crypto.h"
#include "support/lists.h"
#include "support/number.h"
#include "support/text.h"

namespace orrivane::json {
namespace {

/// Copying and writing a value recurse, so its depth is bounded where it enters.
constexpr int MAX_DEPTH = 200;

bool nests_too_deep(std::string_view source) {
  int depth = 0;
  bool quoted = false;
  for (std::size_t index = 0; index < source.size() && depth <= MAX_DEPTH; ++index) {
    const char byte = source[index];
    if (byte == '"') quoted = !quoted;
    if (quoted && byte == '\\') ++index;
    if (!quoted && (byte == '[' || byte == '{')) ++depth;
    if (!quoted && (byte == ']' || byte == '}')) --depth;
  }
  return depth > MAX_DEPTH;
}

std::string dump(const Json& value, Charset charset) {
  return value.dump(-1, ' ', charset == Charset::ASCII, Json::error_handler_t::replace);
}

/// The length of the well-formed UTF-8 character that `text` begins with, whose first byte is past ASCII; 0 when it is
/// not one.
std::size_t utf8_length(std::string_view text) {
  const auto tail = [&](std::size_t index, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return index < text.size() && static_cast<unsigned char>(text[index]) >= low &&
           static_cast<unsigned char>(text[index]) <= high;
  };
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead == 0xE0) return tail(1, 0xA0) && tail(2) ? 3 : 0;
  if (lead == 0xED) return tail(1, 0x80, 0x9F) && tail(2) ? 3 : 0;  // not a surrogate
  if (lead >= 0xE1 && lead <= 0xEF) return tail(1) && tail(2) ? 3 : 0;
  if (lead == 0xF0) return tail(1, 0x90) && tail(2) && tail(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return tail(1) && tail(2) && tail(3) ? 4 : 0;
  if (lead == 0xF4) return tail(1, 0x80, 0x8F) && tail(2) && tail(3) ? 4 : 0;
  return 0;
}

std::string escaped(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return fmt::format("\\u{:04x}", byte);
  }
}

/// Whether any of the eight bytes of `word` is one that a JSON string doesn't hold as it stands: a control byte, a
/// quote, a backslash, or a byte of a longer UTF-8 character.
bool holds_a_byte_to_look_at(std::uint64_t word) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
  // A byte below n sets its high bit in (word - n) while its own high bit is clear, for n up to 0x80.
  const auto below = [&](std::uint64_t bytes, std::uint64_t n) { return (bytes - ONES * n) & ~bytes & HIGH_BITS; };
  return ((word & HIGH_BITS) | below(word, 0x20) | below(word ^ (ONES * '"'), 1) | below(word ^ (ONES * '\\'), 1)) != 0;
}

/// Appends `text` as a JSON string, byte for byte as the library writes UTF-8, a run of plain bytes at a time where the
/// library looks at each byte by itself (some 140,000 instructions for a model request with a 12 kB prompt), and
/// eight plain bytes at a time where it can: the listing of a thousand Leaves is 473 kB of such text. False, with
/// nothing appended, when `text` is not UTF-8: the library's replacement of such bytes is left to it.
bool append_quoted(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out += '"';
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof(word));
      if (!holds_a_byte_to_look_at(word)) {
        at += sizeof(word);
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const std::size_t length = utf8_length(text.substr(at));
      if (length == 0) {
        out.resize(start);
        return false;
      }
      at += length;
    } else if (byte < 0x20 || byte == '"' || byte == '\\') {
      out.append(text.substr(run, at - run));
      out += escaped(byte);
      run = ++at;
    } else {
      ++at;
    }
  }
  out.append(text.substr(run));
  out += '"';
  return true;
}

/// Writes `value` as the library's dump with no white space writes it.
void write_compact(std::string& out, const Json& value) {
  if (value.is_object()) {
    out += '{';
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (member != value.begin()) out += ',';
      if (!append_quoted(out, member.key())) out += dump(member.key(), Charset::UTF8);
      out += ':';
      write_compact(out, *member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (member != value.begin()) out += ',';
      write_compact(out, *member);
    }
    out += ']';
  } else if (!value.is_string() || !append_quoted(out, value.get_ref<const std::string&>())) {
    out += dump(value, Charset::UTF8);
  }
}

struct Writer {
  Charset charset;
  bool one_line;
  std::string out;

  void write(const Json& value, std::size_t depth) {
    if (value.is_number_float() && std::isfinite(value.get<double>())) {
      out += number::shortest(value.get<double>());
    } else if (value.is_structured() && !value.empty()) {
      write_members(value, depth);
    } else {
      out += dump(value, charset);
    }
  }

  void write_members(const Json& value, std::size_t depth) {
    out += value.is_object() ? '{' : '[';
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (member != value.begin()) out += one_line ? ", " : ",";
      start_line(depth + 1);
      if (value.is_object()) out += dump(member.key(), charset) + ": ";
      write(*member, depth + 1);
    }
    start_line(depth);
    out += value.is_object() ? '}' : ']';
  }

  void start_line(std::size_t depth) {
    if (!one_line) out += '\n' + text::repeat("  ", depth);
  }
};

std::string written(const Json& value, Writer writer) {
  writer.write(value, 0);
  return std::move(writer.out);
}

/// Inside a list or an object a text stands in quotes.
std::string as_member(const Json& value) {
  return value.is_string() ? text::quoted(value.get_ref<const std::string&>()) : plain_text(value);
}

void write_escaped(std::string_view text, std::string& out) {
  out += '"';
  for (const char32_t character : text::decode(text)) {
    switch (character) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (character >= 0x20 && character < 0x7F) {
          out += char(character);
        } else if (character <= 0xFFFF) {
          out += fmt::format("\\u{:04x}", std::uint32_t(character));
        } else {
          const std::uint32_t offset = character - 0x10000;
          out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (offset >> 10), 0xDC00 + (offset & 0x3FF));
        }
    }
  }
  out += '"';
}

struct CanonicalWriter {
  Layout layout;
  std::string out;

  void write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::object:
        return write_object(value);
      case Json::value_t::array:
        return write_array(value);
      case Json::value_t::string:
        return write_escaped(value.get_ref<const std::string&>(), out);
      case Json::value_t::number_float:
        return write_real(value.get<double>());
      default:
        out += value.dump();
        return;  // null, booleans, integers and binary
    }
  }

  void write_real(double value) {
    if (std::isnan(value)) {
      out += "NaN";
    } else if (std::isinf(value)) {
      out += value > 0 ? "Infinity" : "-Infinity";
    } else {
      out += number::shortest(value);
    }
  }

  void write_object(const Json& value) {
    std::vector<std::pair<std::string_view, const Json*>> members;
    for (auto member = value.begin(); member != value.end(); ++member) members.emplace_back(member.key(), &*member);
    // Code point order is the order of the UTF-8 bytes, compared unsigned, which std::string_view does.
    std::ranges::sort(members, {}, [](const auto& member) { return member.first; });
    out += '{';
    for (std::size_t index = 0; index < members.size(); ++index) {
      if (index > 0) separate(',');
      write_escaped(members[index].first, out);
      separate(':');
      write(*members[index].second);
    }
    out += '}';
  }

  void write_array(const Json& value) {
    out += '[';
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (index > 0) separate(',');
      write(value[index]);
    }
    out += ']';
  }

  void separate(char mark) {
    out += mark;
    if (layout == Layout::SPACED) out += ' ';
  }
};

/// The words for reals that JSON lacks become texts under a tag that no sender can guess, and back after parsing.
struct NonFiniteWords {
  std::string tag = "non-finite " + crypto::random_hex(32) + ":";

  std::string hide(std::string_view source) const {
    std::string out;
    bool quoted = false;
    for (std::size_t index = 0; index < source.size(); ++index) {
      const char byte = source[index];
      if (quoted) {
        out += byte;
        if (byte == '\\' && index + 1 < source.size()) out += source[++index];
        if (byte == '"') quoted = false;
        continue;
      }
      if (byte == '"') quoted = true;
      bool replaced = false;
      for (const std::string_view word : {"NaN", "Infinity", "-Infinity"}) {
        if (source.substr(index, word.size()) == word) {
          out += Json(tag + std::string(word)).dump();
          index += word.size() - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) out += byte;
    }
    return out;
  }

  void restore(Json& value) const {
    if (value.is_structured()) {
      for (Json& member : value) restore(member);
    } else if (value.is_string() && value.get_ref<const std::string&>().starts_with(tag)) {
      const std::string word = value.get<std::string>().substr(tag.size());
      const double infinity = std::numeric_limits<double>::infinity();
      value = word == "NaN" ? std::numeric_limits<double>::quiet_NaN() : word == "Infinity" ? infinity : -infinity;
    }
  }
};

}  // namespace

std::string canonical(const Json& value, Layout layout) {
  CanonicalWriter writer{.layout = layout, .out = {}};
  writer.write(value);
  return std::move(writer.out);
}

Json parse_canonical(std::string_view source) {
  if (source.find('\0') != source.npos) throw std::invalid_argument("A NUL byte is no part of JSON");
  if (nests_too_deep(source)) throw std::invalid_argument("The JSON nests too deep");
  const NonFiniteWords words;
  try {
    Json value = Json::parse(words.hide(source));
    words.restore(value);
    return value;
  } catch (const Json::exception& error) {
    throw std::invalid_argument(error.what());
  }
}

std::optional<Json> parse(std::string_view source) {
  // The parser would take a NUL byte for the end of the text and ignore what follows.
  if (source.find('\0') != source.npos || nests_too_deep(source)) return std::nullopt;
  Json value = Json::parse(source, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return std::make_optional(std::move(value));
}

std::optional<Json> parse_outermost(std::string_view source, char opener) {
  const std::size_t start = source.find(opener);
  const std::size_t end = source.rfind(opener == '{' ? '}' : ']');
  if (start == source.npos || end == source.npos || end < start) return std::nullopt;
  return parse(source.substr(start, end - start + 1));
}

const Json& at(const Json& record, std::string_view key) {
  static const Json ABSENT;
  const auto member = record.find(key);
  return member == record.end() ? ABSENT : *member;
}

const Json& list(const Json& record, std::string_view key) {
  static const Json EMPTY = Json::array();
  const Json& member = at(record, key);
  return member.is_array() ? member : EMPTY;
}

const Json& object(const Json& record, std::string_view key) {
  static const Json EMPTY = Json::object();
  const Json& member = at(record, key);
  return member.is_object() ? member : EMPTY;
}

bool has(const Json& record, std::string_view key) { return record.contains(key); }

std::string text(const Json& record, std::string_view key, std::string_view fallback) {
  const Json& member = at(record, key);
  return member.is_string() ? member.get<std::string>() : std::string(fallback);
}

double number(const Json& record, std::string_view key, double fallback) {
  const Json& member = at(record, key);
  return member.is_number() ? member.get<double>() : fallback;
}

std::int64_t integer(const Json& record, std::string_view key, std::int64_t fallback) {
  const Json& member = at(record, key);
  const bool fits = member.is_number() && std::abs(member.get<double>()) < 0x1p63;
  return fits ? member.get<std::int64_t>() : fallback;
}

std::vector<std::string> texts(const Json& record, std::string_view key) {
  std::vector<std::string> result;
  for (const Json& item : list(record, key)) {
    if (item.is_string()) result.push_back(item.get<std::string>());
  }
  return result;
}

bool truthy(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  return !value.empty();
}

bool says_yes(const Json& value) {
  if (value.is_string()) return text::lower(text::strip(value.get_ref<const std::string&>())) == "true";
  return (value.is_boolean() || value.is_number()) && truthy(value);
}

std::optional<double> as_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return number::parse(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::string plain_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "None";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_number_float()) return number::shortest(value.get<double>());
  if (value.is_array()) return '[' + text::join(lists::map(value, as_member), ", ") + ']';
  if (!value.is_object()) return value.dump();
  std::vector<std::string> members;
  for (const auto& [key, member] : value.items()) members.push_back(as_member(key) + ": " + as_member(member));
  return '{' + text::join(members, ", ") + '}';
}

std::string spaced(const Json& value, Charset charset) {
  return written(value, {.charset = charset, .one_line = true});
}

std::string indented(const Json& value, Charset charset) {
  return written(value, {.charset = charset, .one_line = false});
}

std::string compact(const Json& value) {
  std::string out;
  write_compact(out, value);
  return out;
}

void append_text(std::string& out, std::string_view text) {
  if (!append_quoted(out, text)) out += dump(Json(std::string(text)), Charset::UTF8);
}

void append_number(std::string& out, double value) {
  // As the library's writer: the shortest digits that read back as the same number, and null for one that is not
  // finite. Through the library's dump each number cost a writer of its own.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> digits{};
  const char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void append_compact(std::string& out, const Json& value) { write_compact(out, value); }

}  // namespace orrivane::json
