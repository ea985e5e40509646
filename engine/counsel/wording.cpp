/*
 * Sends a counsel prompt to the model and replaces any answer under 20 characters, an empty one
 * included, with the caller's fallback.
 */
#include "engine/counsel/wording.h"

#include "engine/core/gateway.h"
#include "engine/core/stand_in.h"

namespace orrivane {

std::string ask_for_counsel(std::string_view prompt, int max_tokens, std::string_view fallback) {
  const std::string reply = text::strip(call_llm_text(prompt, {.max_tokens = max_tokens, .thinking = Thinking::NONE}));
  return text::length(reply) < 20 ? said_in_place({"counsel", fallback}) : reply;
}

}  // namespace orrivane
