#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/paths.h"

namespace orrivane::test {

/// One operation of the API description.
struct Operation {
  std::string method;
  std::string path;  ///< As described: "/nodes/{node_id}".
  Json parameters;   ///< Each {name, in, required, schema}.
  Json body;         ///< The JSON body's schema with its references resolved; null without one, and for a form.
};

/// Every operation of /openapi.json, in the order it lists them.
std::vector<Operation> operations_of(const Json& description);

/// The kind that a schema admits first: "string", "integer", "number", "boolean", "array" or "object".
std::string kind_of(const Json& schema);

/// The operation's path with each parameter's value from `values`, percent-encoded, and its query. `raw` is a path
/// value sent as it stands; `left_out` a query value that isn't sent.
std::string target_of(const Operation& operation, const std::map<std::string, std::string>& values,
                      const std::optional<std::string>& raw = std::nullopt, std::string_view left_out = "");

/// Every entry under `folder`, as paths relative to it, leaving out what lies under `skipped`.
std::set<std::string> files_under(const Path& folder, const std::vector<Path>& skipped = {});

}  // namespace orrivane::test
