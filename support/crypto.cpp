#include "support/crypto.h"

#include <array>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace orrivane::crypto {
namespace {

void require_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::string hex(const auto& bytes) { return fmt::format("{:02x}", fmt::join(bytes, "")); }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex(digest);
}

std::string random_hex(std::size_t digits) {
  require_sodium();
  std::vector<unsigned char> bytes(digits / 2 + 1);
  randombytes_buf(bytes.data(), bytes.size());
  return hex(bytes).substr(0, digits);
}

std::string random_uuid() {
  require_sodium();
  const char variant = "89ab"[randombytes_uniform(4)];
  return fmt::format("{}-{}-4{}-{}{}-{}", random_hex(8), random_hex(4), random_hex(3), variant, random_hex(3),
                     random_hex(12));
}

bool same_secret(std::string_view left, std::string_view right) {
  return left.size() == right.size() && sodium_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace orrivane::crypto
