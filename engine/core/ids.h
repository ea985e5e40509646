#pragma once

#include <string>
#include <string_view>

#include "support/json.h"

namespace orrivane {

/// The `Person` whom every verdict of a graph is traced from.
inline constexpr std::string_view PERSON_ID = "ORRIVANE_01";

/// The local time, as "2025-03-09 14:05:00".
std::string timestamp_now();

/// Labels only: nothing is signed.
struct IdentitySignature {
  std::string user_id{PERSON_ID};
  std::string role = "System Orrivane";
  std::string signature_type = "RSA-PSS";
  std::string timestamp;
};
ORRIVANE_TO_JSON(IdentitySignature, user_id, role, signature_type, timestamp)

IdentitySignature get_user_identity_signature();

/// The prefix and the first `digits` hexadecimal digits of a new UUID, in upper case.
std::string random_id(std::string_view prefix, std::size_t digits);

/// The value as a node's key: text stripped, anything else in its plain form. One that is empty, blank, "None" or
/// "null" is reported and replaced by a new "NODE_" id.
std::string sanitize_node_id(const Json& raw_id);

}  // namespace orrivane
