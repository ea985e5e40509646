#include "engine/graph_building/replies.h"

#include <stdexcept>

#include "support/guarded.h"
#include "support/text.h"

namespace orrivane {

std::string spoken_or(std::string_view fallback, std::string_view error_tag, std::string_view prompt,
                      const LlmOptions& options) {
  std::string reply;
  guarded(error_tag, [&] { reply = call_llm_text(prompt, options); });
  return text::is_blank(reply) ? std::string(fallback) : reply;
}

Json json_within(const Json& reply, char opener) {
  if (!reply.is_string()) return reply;
  const auto& source = reply.get_ref<const std::string&>();
  if (const std::optional<Json> parsed = json::parse_outermost(source, opener)) return *parsed;

  const bool has_span = source.find(opener == '[' ? ']' : '}', source.find(opener)) != std::string::npos;
  if (has_span) throw std::runtime_error("the reply is not valid JSON");
  return nullptr;
}

}  // namespace orrivane
