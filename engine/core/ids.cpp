/*
 * Makes time stamps and random ids, and turns an incoming id into a usable key, falling back to a
 * random one.
 */
#include "engine/core/ids.h"

#include "support/clock.h"
#include "support/console.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {

std::string timestamp_now() { return clock::format_local("%Y-%m-%d %H:%M:%S"); }

IdentitySignature get_user_identity_signature() { return {.timestamp = timestamp_now()}; }

std::string random_id(std::string_view prefix, std::size_t digits) {
  // The dashes go first, so that `digits` counts hexadecimal digits only.
  return std::string(prefix) + text::upper(text::first(text::replace(crypto::random_uuid(), "-", ""), digits));
}

std::string sanitize_node_id(const Json& raw_id) {
  const std::string given = json::plain_text(raw_id);
  if (json::truthy(raw_id) && !text::is_blank(given) && !text::is_one_of(given, {"None", "null"})) {
    return text::strip(given);
  }
  // Random, so the same unusable value gets another id on each call: keep the one returned.
  std::string id = "NODE_" + crypto::random_hex(12);
  console::line("[ID SANITIZER]: Invalid ID '{}' replaced with {}", given, id);
  return id;
}

}  // namespace orrivane
