/*
 * Turns the raw address of a request into path segments and query values; an Error thrown for one
 * piece ends the whole parse.
 */
#include "api/http/target.h"

#include <boost/url/pct_string_view.hpp>

#include "api/http/message.h"
#include "support/text.h"

namespace orrivane::http {
namespace {

std::string percent_decode(std::string_view encoded) {
  const auto escaped = boost::urls::make_pct_string_view(encoded);
  if (!escaped) throw Error(400, "The address holds a malformed percent escape");
  std::string decoded = escaped->decode();
  if (!text::is_valid_utf8(decoded) || decoded.find('\0') != decoded.npos) {
    throw Error(400, "The address must be UTF-8 text without a NUL");
  }
  return decoded;
}

}  // namespace

Target Target::parse(std::string_view target) {
  if (!target.starts_with('/')) throw Error(400, "The address must begin with \"/\"");
  Target parsed;
  for (const std::string& segment : text::split(text::before(target.substr(1), "?"), "/")) {
    parsed.segments.push_back(percent_decode(segment));
    // Tested after decoding: "/a%2Fb" is split as one segment, which decodes to "a/b" and is
    // refused.
    if (text::contains(parsed.segments.back(), "/")) throw Error(404, "Not Found");
  }
  // "+" becomes a space before the escapes are decoded, so that an escaped plus survives:
  // "q=a+b%2Bc" gives "a b+c".
  for (const std::string& pair : text::split(text::replace(text::after(target, "?"), "+", " "), "&")) {
    if (!pair.empty()) parsed.query[percent_decode(text::before(pair, "="))] = percent_decode(text::after(pair, "="));
  }
  return parsed;
}

}  // namespace orrivane::http
