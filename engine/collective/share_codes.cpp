/*
 * Packs a JSON payload and its checksum into one copyable string, and unpacks it again with every
 * failure turned into a ShareCodeError. The three public encoders differ in the payload they
 * build, while the decoders differ in the Kind they pass to one shared path. Decoding runs in a
 * fixed order: envelope, checksum, then required members, so damage is reported before a missing
 * field.
 */
#include "engine/collective/share_codes.h"

#include "support/base64.h"
#include "support/clock.h"
#include "support/crypto.h"
#include "support/text.h"

namespace orrivane {
namespace {

// Keeps 16 of the digest's 64 hex digits. Encoder and decoder share this length, so changing it
// makes codes already handed out fail as a mismatch.
constexpr std::size_t CHECKSUM_LENGTH = 16;

/// What sets the three kinds apart: the word in their messages and the members a payload must have.
struct Kind {
  std::string_view word;
  std::string_view key;      ///< Must hold a value that is not empty.
  std::string_view present;  ///< Must be there, with any value.
  // When true, `present` must also be non-empty: an invite with `options` [] is refused, while an
  // artifact with the same value passes.
  bool present_must_be_full;
};

constexpr Kind INVITE{"invite", "project_name", "options", true};
constexpr Kind ARTIFACT{"artifact", "participant_name", "options", false};
constexpr Kind CHECKPOINT{"checkpoint", "session_id", "node", false};

std::string checksum_of(const Json& payload) {
  // The decoder recomputes this from the parsed payload, so a payload must yield the same tight
  // text after a round trip through the envelope.
  return crypto::sha256_hex(json::canonical(payload, json::Layout::TIGHT)).substr(0, CHECKSUM_LENGTH);
}

std::string encoded(const Json& payload) {
  Json envelope = Json::object();
  envelope["checksum"] = checksum_of(payload);
  envelope["data"] = payload;
  return base64::encode_url(json::canonical(envelope, json::Layout::SPACED));
}

/// The envelope's members, or the kind's message for a malformed code with the cause.
std::pair<Json, Json> opened(std::string_view blob, const Kind& kind) {
  try {
    for (const char character : blob) {
      // Plain char may be signed, in which case a byte such as 0xC3 would be negative and slip
      // under 0x7F without the cast.
      if (static_cast<unsigned char>(character) > 0x7F)
        throw std::invalid_argument("the code holds a non-ASCII character");
    }
    const std::string text = base64::decode_url(blob);
    if (!text::is_valid_utf8(text)) throw std::invalid_argument("the decoded bytes are not UTF-8");
    const Json envelope = json::parse_canonical(text);
    if (!envelope.is_object()) throw std::invalid_argument("the envelope is not an object");
    for (const char* member : {"data", "checksum"}) {
      // Thrown inside the try, so a missing member reaches the user as "malformed invite: 'data'".
      if (!envelope.contains(member)) throw std::invalid_argument(fmt::format("'{}'", member));
    }
    return {envelope["data"], envelope["checksum"]};
  } catch (const std::exception& error) {
    throw ShareCodeError(fmt::format("malformed {}: {}", kind.word, error.what()));
  }
}

Json decoded(std::string_view blob, const Kind& kind) {
  const auto [payload, checksum] = opened(blob, kind);
  // The type test comes first, so a checksum that is a number or null counts as a mismatch and is
  // not read as a string.
  if (!checksum.is_string() || checksum.get<std::string>() != checksum_of(payload)) {
    throw ShareCodeError(fmt::format("checksum mismatch — {} is corrupted or was edited", kind.word));
  }
  // The object test must lead, because the member lookups after it only make sense on an object.
  const bool complete = payload.is_object() && json::truthy(payload, kind.key) && payload.contains(kind.present) &&
                        (!kind.present_must_be_full || json::truthy(payload, kind.present));
  if (!complete) throw ShareCodeError(fmt::format("missing required fields ({}, {})", kind.key, kind.present));
  return payload;
}

}  // namespace

std::string encode_collective_invite(std::string_view project_name, const Json& options, std::string_view situation) {
  return encoded({{"project_name", std::string(project_name)},
                  {"options", options},
                  {"situation", std::string(situation)},
                  {"created_at", clock::iso_local_microseconds()}});
}

Json decode_collective_invite(std::string_view blob) { return decoded(blob, INVITE); }

std::string encode_collective_artifact(const Json& artifact) { return encoded(artifact); }

Json decode_collective_artifact(std::string_view blob) { return decoded(blob, ARTIFACT); }

std::string encode_mediation_checkpoint(std::string_view session_id, const Json& node) {
  return encoded(
      {{"session_id", std::string(session_id)}, {"node", node}, {"created_at", clock::iso_local_microseconds()}});
}

Json decode_mediation_checkpoint(std::string_view blob) { return decoded(blob, CHECKPOINT); }

}  // namespace orrivane
