#include "inference/base/request_context.h"

#include <utility>

namespace orrivane {
namespace {

thread_local InferenceContext current;

}  // namespace

const InferenceContext& inference_context() { return current; }

InferenceScope::InferenceScope(InferenceContext context) : previous_(std::exchange(current, std::move(context))) {}
InferenceScope::~InferenceScope() { current = std::move(previous_); }

void set_session_api_key(std::string key) { current.api_key = std::move(key); }
void set_session_claude_model(std::string model) { current.claude_model = std::move(model); }
void set_session_openai_model(std::string model) { current.openai_model = std::move(model); }
void set_session_deepseek_model(std::string model) { current.deepseek_model = std::move(model); }

void set_inference_authorization(InferenceAuthMode mode, std::string budget_key) {
  current.authorization = {.mode = mode, .budget_key = std::move(budget_key)};
}

void clear_inference_authorization() { current.authorization.reset(); }

}  // namespace orrivane
