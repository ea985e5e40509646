/*
 * Decides which provider serves a request and hands out its row of functions. An override in the
 * request's context comes first, and otherwise the operator's settings decide.
 */
#include "inference/routing.h"

#include "inference/base/request_context.h"
#include "inference/claude/claude_relay.h"
#include "inference/deepseek/deepseek_relay.h"
#include "inference/google/credentials.h"
#include "inference/google/gemini.h"
#include "inference/google/gemini_transport.h"
#include "inference/google/generate_content.h"
#include "inference/google/vertex.h"
#include "inference/openai/openai_relay.h"
#include "support/config.h"

namespace orrivane {
namespace {

// The table holds function pointers, so the constant needs a function around it; both Google rows
// share this one.
std::string google_model() { return std::string(GEMINI_MODEL); }

/// In the order of `Provider`.
constexpr auto PROVIDERS = std::to_array<ProviderSpec>({
    {Provider::VERTEX, "Vertex", call_vertex, call_vertex_json, call_vertex_with_tools, google_model,
     google::holds_vertex_credentials},
    {Provider::GEMINI, "Gemini", call_gemini, call_gemini_json, call_gemini_with_tools, google_model,
     gemini_operator_key},
    {Provider::CLAUDE, "Claude", call_claude, call_claude_json, call_claude_with_tools, claude_model,
     claude_operator_key},
    {Provider::OPENAI, "OpenAI", call_openai, call_openai_json, call_openai_with_tools, openai_model,
     openai_operator_key},
    {Provider::DEEPSEEK, "DeepSeek", call_deepseek, call_deepseek_json, call_deepseek_with_tools, deepseek_model,
     deepseek_operator_key},
});

}  // namespace

Provider deployer_provider() {
  const Config config = orrivane_config();
  // The first name that is set decides, even when no provider bears it: an unknown
  // DEPLOYER_PROVIDER gives the default without a look at BACKEND.
  std::optional<std::string> name = config.text("DEPLOYER_PROVIDER");
  if (!name) name = config.text("BACKEND");
  if (!name) name = provider_in_environment();
  return named<Provider>(name.value_or("")).value_or(DEFAULT_DEPLOYER_PROVIDER);
}

Provider resolve_provider() {
  const std::optional<Provider> own = inference_context().backend_override();
  return own ? *own : deployer_provider();
}

// The enum's value is the index, so a row out of place would answer for another provider. A value
// past the end throws std::out_of_range.
const ProviderSpec& get_provider(Provider provider) { return PROVIDERS.at(static_cast<std::size_t>(provider)); }

// Asks about the operator's provider, so a person's override plays no part.
bool operator_can_pay() { return get_provider(deployer_provider()).operator_key(); }

}  // namespace orrivane
