// A stream of server-sent events, as Claude sends a message.

#include <cstdint>

#include "inference/base/call.h"
#include "inference/claude/message_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    orrivane::assemble_message({reinterpret_cast<const char*>(data), size});
  } catch (const orrivane::ProviderError&) {
  }
  return 0;
}
