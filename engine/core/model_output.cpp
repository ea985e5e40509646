#include "engine/core/model_output.h"

#include <span>

#include "engine/core/gateway.h"
#include "engine/core/reply_code.h"
#include "support/console.h"
#include "support/regex.h"
#include "support/text.h"

namespace orrivane {
namespace {

constexpr std::array ROLE_MARKERS{"<|system|>", "<|user|>", "<|assistant|>", "[/INST]", "###"};

/// A markdown heading that opens a line with "###", which a model writes over a part of its answer ("### Step 2 —
/// …"), and which is no marker of a chat template's turn ("### Response:").
const Regex MARKDOWN_HEADING(
    R"((?i)^[ \t]*#{3,6}[ \t]+(?!(?:system|user|human|assistant|instruction|input|response)\b)[^\s#])");

/// Where the first "###" that marks a turn stands in `text`; npos when every one opens a heading.
std::size_t turn_marker_in(std::string_view text) {
  for (std::size_t at = text.find("###"); at != text.npos; at = text.find("###", at + 3)) {
    const std::size_t line = text.rfind('\n', at);
    const std::size_t begin = line == text.npos ? 0 : line + 1;
    if (!text::is_blank(text.substr(begin, at - begin)) || !MARKDOWN_HEADING.found_in(text.substr(begin))) return at;
    at = text.find_first_not_of('#', at) - 3;
  }
  return text.npos;
}

struct Rewrite {
  Regex pattern;
  std::string_view replacement;
};

/// Type names that a model copies from the schema in its prompt.
const std::array PLACEHOLDERS{
    Rewrite{Regex(R"(:\s*"string")"), R"(: "")"},
    Rewrite{Regex(R"(:\s*"integer")"), ": 0"},
};

const std::array FENCES{
    Rewrite{Regex(R"(^```\w*\s*)"), ""},
    Rewrite{Regex(R"(^```\s*)"), ""},
    Rewrite{Regex(R"(\s*```$)"), ""},
    Rewrite{Regex("```"), ""},
};

/// None of these knows where a string begins or ends, so they are only for text that doesn't parse.
const std::array REPAIRS{
    Rewrite{Regex(R"(^\{\{+)"), "{"},
    Rewrite{Regex(R"(^\[\[+)"), "["},
    Rewrite{Regex(R"(:\s*True)"), ": true"},
    Rewrite{Regex(R"(:\s*False)"), ": false"},
    Rewrite{Regex(R"(:\s*None)"), ": null"},
    Rewrite{Regex(R"(:\s*')"), R"(: ")"},
    Rewrite{Regex(R"('\s*([,\}\]]))"), R"("\1)"},
    Rewrite{Regex(R"('(\w+)'\s*:)"), R"("\1":)"},
    Rewrite{Regex(R"(:\s*'(.*?)'(?=\s*[,\]\}]))"), R"(: "\1")"},
    Rewrite{Regex(R"(,\s*([\}\]]))"), R"(\1)"},
};

std::string rewritten(std::string text, std::span<const Rewrite> rewrites) {
  for (const auto& [pattern, replacement] : rewrites) text = pattern.replace(text, replacement);
  return text;
}

/// From the first opener of a kind to the next closer of that kind; empty when none is closed.
std::string_view shortest_span_of(std::string_view text, std::string_view brackets) {
  const std::size_t open = text.find(brackets.front());
  const std::size_t close = text.find(brackets.back(), open);
  return close == text.npos ? std::string_view() : text.substr(open, close - open + 1);
}

/// From the leftmost opener that is ever closed to its next closer.
std::string_view shortest_span(std::string_view text) {
  std::string_view span;
  for (const std::string_view brackets : {"{}", "[]"}) {
    const std::string_view found = shortest_span_of(text, brackets);
    if (!found.empty() && (span.empty() || found.data() < span.data())) span = found;
  }
  return span;
}

/// Whether `text` holds a record (opener "{") or a list ("[") of its own, flat or nested.
bool holds_another(std::string_view text, char opener) {
  const std::string_view brackets = opener == '{' ? "{}" : "[]";
  return json::parse(shortest_span_of(text, brackets)) || json::parse_outermost(text, opener);
}

/// From the first opener to the last closer, of either kind; else the members of a record that lost its braces.
std::string healable_part(std::string_view text) {
  const std::size_t open = text.find_first_of("{[");
  const std::size_t close = text.find_last_of("}]");
  if (close != text.npos && open < close) return std::string(text.substr(open, close - open + 1));
  return text::contains_any(text, {R"("id":)", R"("formal_maxim":)"}) ? '{' + text::strip(text) + '}' : "{}";
}

}  // namespace

std::string strip_llm_artifacts(std::string_view text) {
  std::string kept(text);
  for (const std::string_view marker : ROLE_MARKERS) {
    const std::size_t at = marker == "###" ? turn_marker_in(kept) : kept.find(marker);
    if (at != kept.npos) kept = text::strip(std::string_view(kept).substr(0, at));
  }
  return kept;
}

Json _atomic_extract_and_parse(std::string_view text) {
  const std::string_view span = shortest_span(text);
  if (std::optional<Json> flat = json::parse(span)) {
    // A second record after the first, or a second list after the first, leaves no one answer: a draft and its
    // revision, an echo of the format and the reply, or the entries of a list that lost its brackets.
    const std::string_view after = text.substr(static_cast<std::size_t>(span.data() - text.data()) + span.size());
    return holds_another(after, span.front()) ? Json(nullptr) : std::move(*flat);
  }
  const std::size_t open = text.find_first_of("{[");
  if (open == text.npos) return nullptr;
  return json::parse_outermost(text, text[open]).value_or(nullptr);
}

Json safe_atomic_parse(const Json& raw_text) {
  if (llm_error(raw_text)) return nullptr;
  if (raw_text.is_structured()) return raw_text;
  if (!raw_text.is_string()) return nullptr;

  const std::string cleaned = rewritten(raw_text.get<std::string>(), PLACEHOLDERS);
  Json parsed = _atomic_extract_and_parse(cleaned);
  // Swapping the quotes would break every apostrophe in valid JSON, so it is the last resort.
  return parsed.is_null() ? _atomic_extract_and_parse(text::replace(cleaned, "'", "\"")) : parsed;
}

std::string orrivane_json_healer(std::string_view raw_text) {
  std::string healed = healable_part(raw_text);
  if (json::parse(healed)) return healed;
  healed = rewritten(std::move(healed), REPAIRS);
  const char closer = healed.starts_with('{') ? '}' : ']';
  if (!healed.ends_with(closer)) healed += closer;
  return healed;
}

std::string heal_json_with_markdown(std::string_view raw_text) {
  return orrivane_json_healer(rewritten(text::strip(raw_text), FENCES));
}

Json safe_json_parse(std::string_view raw_text) try {
  if (std::optional<Json> parsed = json::parse(heal_json_with_markdown(raw_text))) return std::move(*parsed);
  console::line("[SAFE_JSON]: Syntax is unrecoverable. Returning empty set.");
  return Json::object();
} catch (const std::exception& error) {
  console::line("[INTERNAL SENSING ERROR] JSON parsing logic failed: {}", error.what());
  return Json::object();
}

bool holds_prose(std::string_view reply) {
  if (holds_only_markup(reply)) return false;
  const std::optional<Json> whole = json::parse(rewritten(text::strip(reply), FENCES));
  return !(whole && whole->is_structured());
}

}  // namespace orrivane
