#pragma once

#include <functional>
#include <optional>
#include <string>

#include "inference/base/call.h"
#include "support/json.h"
#include "support/ordered_map.h"

namespace orrivane {

/// One tool offered to a model.
struct ToolSpec {
  std::string name;
  std::string description;
  OrderedMap<std::string> parameters;  ///< Argument name to description. Every argument is offered as text.
};

/// Carries out one tool call and returns its result, by convention as JSON text. The arguments are the model's and
/// may have any shape. When it throws, the model is told so and the loop goes on.
using ToolExecutor = std::function<std::string(const std::string& name, const Json& arguments)>;

struct ToolLoopOptions {
  int max_tokens = 3000;
  int max_iterations = 12;
  double temperature = 0.1;
  std::optional<CallType> call_type;
};

}  // namespace orrivane
