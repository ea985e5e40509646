/*
 * Asks the model in one call for the maxim and the end behind a statement, and reads both from its
 * JSON reply.
 */
#include "engine/socratic/distiller.h"

#include "engine/core/gateway.h"
#include "engine/core/model_output.h"
#include "engine/socratic/prompts.h"
#include "support/guarded.h"

namespace orrivane {

DistilledMaxim call_distiller(std::string_view user_input) {
  const std::string prompt = prompts::distiller.fill({{"input", user_input}});
  Json reply;
  // If the call throws, the reply stays null and both fields below take their defaults.
  guarded("[DISTILLER ERROR]: ",
          [&] { reply = safe_atomic_parse(call_llm(prompt, {.max_tokens = 200, .temperature = 0.2})); });
  return {.formal_maxim = json::text(reply, "formal_maxim"), .latent_end = json::text(reply, "latent_end", user_input)};
}

}  // namespace orrivane
