/*
 * Converts between bytes and Base64 text, three bytes to four characters. Both directions gather
 * 24 bits in `group` and cut them up by shifting. Decoding uses a table computed at compile time,
 * and settles an incomplete last group after the loop.
 */
#include "support/base64.h"

#include <array>
#include <stdexcept>

namespace orrivane::base64 {
namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Can't be 0, which is the value of "A".
constexpr int NOT_DATA = -1;

constexpr std::array<int, 256> sextets() {
  std::array<int, 256> table{};
  table.fill(NOT_DATA);
  for (std::size_t index = 0; index < ALPHABET.size(); ++index)
    table[static_cast<unsigned char>(ALPHABET[index])] = int(index);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}

constexpr std::array<int, 256> SEXTETS = sextets();

}  // namespace

std::string encode_url(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t index = 0; index < bytes.size(); index += 3) {
    const std::size_t left = bytes.size() - index;
    // The cast keeps bytes from 0x80 up from being sign-extended over the rest of the group.
    std::uint32_t group = static_cast<unsigned char>(bytes[index]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[index + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[index + 2]);
    out += ALPHABET[(group >> 18) & 63];
    out += ALPHABET[(group >> 12) & 63];
    // The single byte "M" (0x4D) gives the values 19 and 16, then two pads: "TQ==".
    out += left > 1 ? ALPHABET[(group >> 6) & 63] : '=';
    out += left > 2 ? ALPHABET[group & 63] : '=';
  }
  return out;
}

std::string decode_url(std::string_view text) {
  std::string out;
  std::uint32_t group = 0;
  std::size_t data = 0;
  std::size_t padding = 0;
  for (const char character : text) {
    if (character == '=') {
      ++padding;
      continue;
    }
    const int sextet = SEXTETS[static_cast<unsigned char>(character)];
    if (sextet == NOT_DATA) continue;
    group = (group << 6) | std::uint32_t(sextet);
    if (++data % 4 == 0) {
      out += char((group >> 16) & 0xFF);
      out += char((group >> 8) & 0xFF);
      out += char(group & 0xFF);
      group = 0;
    }
    padding = 0;  // Padding counts only after the last data character.
  }
  // Two characters hold 12 bits, of which the low 4 are dropped: "TQ==" leaves 19 * 64 + 16 =
  // 1232, and 1232 >> 4 is 77, "M". Three hold 18 bits and lose 2. One holds only 6, too few for a
  // byte.
  switch (data % 4) {
    case 1:
      throw std::invalid_argument("Invalid base64: a lone character ends the data");
    case 2:
      if (padding < 2) throw std::invalid_argument("Incorrect padding");
      out += char((group >> 4) & 0xFF);
      break;
    case 3:
      if (padding < 1) throw std::invalid_argument("Incorrect padding");
      out += char((group >> 10) & 0xFF);
      out += char((group >> 2) & 0xFF);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace orrivane::base64
