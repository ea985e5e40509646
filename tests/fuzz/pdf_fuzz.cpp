// An uploaded document that claims to be a PDF.

#include <cstdint>
#include <string_view>

#include "support/pdf.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> text = orrivane::pdf::text_of(input);
      text && !orrivane::text::is_valid_utf8(*text)) {
    __builtin_trap();
  }
  return 0;
}
