// A share code as a peer or a person pastes it: each decoder reads it whole or refuses it with its message.

#include <cstdint>
#include <stdexcept>

#include "engine/collective/share_codes.h"
#include "support/base64.h"

namespace orrivane {
namespace {

void require(bool holds, const char* promise) {
  if (!holds) throw std::logic_error(promise);
}

void decode_with(Json (*decode)(std::string_view), std::string_view code, std::string_view key) {
  try {
    const Json payload = decode(code);
    require(payload.is_object() && payload.contains(key), "a decoded payload has its required members");
  } catch (const ShareCodeError& error) {
    require(*error.what() != '\0', "a refusal says why");
  }
}

}  // namespace
}  // namespace orrivane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orrivane;
  const std::string pasted(reinterpret_cast<const char*>(data), size);
  // The input as it is, and as the envelope inside a well-made code.
  for (const std::string& code : {pasted, base64::encode_url(pasted)}) {
    decode_with(decode_collective_invite, code, "project_name");
    decode_with(decode_collective_artifact, code, "participant_name");
    decode_with(decode_mediation_checkpoint, code, "session_id");
  }
  try {
    const Json payload = decode_collective_artifact(base64::encode_url(pasted));
    const Json again = decode_collective_artifact(encode_collective_artifact(payload));
    require(json::canonical(again, json::Layout::TIGHT) == json::canonical(payload, json::Layout::TIGHT),
            "a payload survives a round trip");
  } catch (const ShareCodeError&) {
  }
  try {
    // A session adopted from a checkpoint is sealed again by the next export.
    const Json checkpoint = decode_mediation_checkpoint(base64::encode_url(pasted));
    if (checkpoint["session_id"].is_string()) {
      const Json again = decode_mediation_checkpoint(
          encode_mediation_checkpoint(checkpoint["session_id"].get<std::string>(), checkpoint["node"]));
      require(json::canonical(again["node"], json::Layout::TIGHT) ==
                  json::canonical(checkpoint["node"], json::Layout::TIGHT),
              "a session survives being handed over");
    }
  } catch (const ShareCodeError&) {
  }
  return 0;
}
