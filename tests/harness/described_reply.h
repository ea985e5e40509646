#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/http/message.h"

namespace orrivane::test {

/// Where `value` departs from `schema`, a JSON Schema of the kinds that the service writes (type, properties,
/// required, items, additionalProperties, anyOf, enum and "$ref" into `root`). Empty when it conforms.
std::vector<std::string> schema_mismatches(const Json& value, const Json& schema, const Json& root);

/// What is wrong with `reply` by the service's own description `api`: a status that the operation doesn't list, or a
/// body that doesn't validate against that status's schema. A JSON reply from an address that no operation describes
/// is wrong too, unless it is a refusal of the address itself (404 or 405). Empty when nothing is.
std::vector<std::string> undescribed(const Json& api, std::string_view method, std::string_view target,
                                     const http::Response& reply);

}  // namespace orrivane::test
