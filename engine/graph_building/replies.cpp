/*
 * Wraps model calls so that a failure becomes an empty optional or a fixed text, and pulls JSON
 * out of replies that may have prose around it.
 */
#include "engine/graph_building/replies.h"

#include <stdexcept>

#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

std::optional<std::string> spoken(std::string_view error_tag, std::string_view prompt, const LlmOptions& options) {
  std::string reply;
  // A call that throws leaves the string empty, so failure and a blank reply share the test below.
  guarded(error_tag, [&] { reply = call_llm_text(prompt, options); });
  if (text::is_blank(reply)) return std::nullopt;
  return reply;
}

std::string spoken_or(const StandIn& fallback, std::string_view error_tag, std::string_view prompt,
                      const LlmOptions& options) {
  return spoken(error_tag, prompt, options).value_or(said_in_place(fallback));
}

Json json_within(const Json& reply, char opener) {
  if (!reply.is_string()) return reply;
  const auto& source = reply.get_ref<const std::string&>();
  if (const std::optional<Json> parsed = json::parse_outermost(source, opener)) return *parsed;

  // Tells absent JSON from broken JSON. With "[" as opener, "[oops]" throws, while "none" or an
  // unclosed "[1, 2" gives null.
  const bool has_span = source.find(opener == '[' ? ']' : '}', source.find(opener)) != std::string::npos;
  if (has_span) throw std::runtime_error("the reply is not valid JSON");
  return nullptr;
}

}  // namespace orrivane
