#include "api/core/unanswered.h"

#include <fmt/format.h>

#include "inference/authorization.h"

namespace orrivane {

http::Error model_unanswered(std::string_view what) {
  if (const InferencePermission permission = inference_permission(); !permission.allowed) {
    return http::Error(502, permission.reason);
  }
  return http::Error(502, fmt::format("{}: the model call failed or was refused.", what));
}

}  // namespace orrivane
