// A multipart body. The first line of the input is the request's content type, the rest its body.

#include <cstdint>
#include <string_view>

#include "api/http/form.h"
#include "api/http/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find('\n');
  const std::string_view content_type = input.substr(0, end);
  const std::string_view body = end == input.npos ? "" : input.substr(end + 1);
  try {
    const orrivane::http::Form form = orrivane::http::Form::parse(content_type, body);
    for (const orrivane::http::FormPart& part : form.parts) {
      if (part.content.size() > body.size()) __builtin_trap();
    }
  } catch (const orrivane::http::Error& error) {
    const int status = error.reply().status;
    if (status != 400 && status != 422) __builtin_trap();
  }
  return 0;
}
