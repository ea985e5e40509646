// The body of a provider's reply that is not a stream, read as the relays and Google's backends read it.

#include <cstdint>
#include <string>

#include "inference/base/relay.h"
#include "inference/base/relay_json.h"
#include "inference/google/generate_content.h"
#include "support/console.h"

namespace {

/// The readers report what they can't read; here that is only noise.
class Silence final : public orrivane::console::Console {
  void write(std::string_view) override {}
  std::optional<std::string> read_line() override { return std::nullopt; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orrivane;
  static Silence silence;
  static const Seam<console::Console>::Replacement quiet(console::seam(), silence);

  const std::string body(reinterpret_cast<const char*>(data), size);
  parse_relay_json(body, "Fuzz");
  google::parse_json_response(body, "FUZZ");
  try {
    const Json reply = decode_json_reply(body);
    const Json& parts = google::parts_of(google::first_candidate(reply));
    google::visible_texts(parts);
    for (const Json& part : parts) {
      if (part.contains("functionCall")) google::tool_call_of(part);
    }
  } catch (const ProviderError&) {
  }
  return 0;
}
