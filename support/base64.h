#pragma once

#include <string>
#include <string_view>

/// Base64 with the URL- and filename-safe alphabet ("-" for 62, "_" for 63), its "=" padding kept.
namespace orrivane::base64 {

std::string encode_url(std::string_view bytes);

/// Reads "-" or "+" as 62 and "_" or "/" as 63, and skips every other character that is not of the alphabet, white
/// space included. The data must still be padded: a last group of two or three characters needs its "=".
/// Throws std::invalid_argument.
std::string decode_url(std::string_view text);

}  // namespace orrivane::base64
