#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inference/base/call.h"
#include "inference/base/provider.h"
#include "inference/base/tools.h"

/// Which provider answers. It follows the payer: a person's own key picks its provider, and the operator's is used
/// only when there is no such key. Safe from many threads.
namespace orrivane {

/// One provider's three calls. Each throws when it fails.
struct ProviderSpec {
  Provider key;
  std::string_view label;
  std::string (*text)(std::string_view prompt, const CallOptions& options);
  Json (*json)(std::string_view prompt, const CallOptions& options);
  std::string (*tools)(std::string_view prompt, const std::vector<ToolSpec>& tool_schemas,
                       const ToolExecutor& tool_executor, const ToolLoopOptions& options);
  std::string (*model)();
  bool (*operator_key)();  ///< Whether the operator holds a key for it: who pays where the person has none.

  bool tools_available() const { return tools != nullptr; }
};

/// `DEPLOYER_PROVIDER`, or its older name `BACKEND`. Vertex AI when that names no provider.
Provider deployer_provider();
/// The provider of the current request.
Provider resolve_provider();

const ProviderSpec& get_provider(Provider provider = resolve_provider());

/// Whether the operator's provider holds a key of the operator's: whether anything pays for a call that the operator
/// is to pay for.
bool operator_can_pay();

}  // namespace orrivane
