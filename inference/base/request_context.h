#pragma once

#include <optional>
#include <string>

#include "inference/base/provider.h"

/// The footing on which the current request makes its model calls. Each thread has its own. Only the server's own
/// records may be put here, never a value from a client's payload.
namespace orrivane {

/// Who pays.
enum class InferenceAuthMode { DENIED, BYOK, OPERATOR, DEMO };
constexpr auto names_of(InferenceAuthMode) { return std::array{"denied", "byok", "operator", "demo"}; }

struct InferenceAuthorization {
  InferenceAuthMode mode = InferenceAuthMode::DENIED;
  std::string budget_key;  ///< The demo quota's bucket; set for a demo alone, also where nobody pays for it.
};

/// An empty text means that nothing is set.
struct InferenceContext {
  std::string api_key;  ///< The person's own, of any provider.
  std::string claude_model;
  std::string openai_model;
  std::string deepseek_model;
  std::optional<InferenceAuthorization> authorization;  ///< Unset, as in the terminal, allows calls without limit.

  /// The provider that the key selects.
  std::optional<Provider> backend_override() const { return provider_for_key(api_key); }
};

const InferenceContext& inference_context();

/// Gives this thread a context, and puts the earlier one back when it closes. Open one for every request; a thread
/// that a request starts opens one with a copy of the request's `inference_context()`.
class [[nodiscard]] InferenceScope {
 public:
  InferenceScope() : InferenceScope(InferenceContext{}) {}
  explicit InferenceScope(InferenceContext context);
  ~InferenceScope();
  InferenceScope(const InferenceScope&) = delete;
  InferenceScope& operator=(const InferenceScope&) = delete;

 private:
  InferenceContext previous_;
};

void set_session_api_key(std::string key);
void set_session_claude_model(std::string model);
void set_session_openai_model(std::string model);
void set_session_deepseek_model(std::string model);
void set_inference_authorization(InferenceAuthMode mode, std::string budget_key = "");
void clear_inference_authorization();

}  // namespace orrivane
