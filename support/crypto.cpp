/*
 * Makes digests and random values with libsodium and seals secrets under a passphrase. Sealing
 * hashes the passphrase into a key and writes nonce, tag and cipher text as one hexadecimal
 * string, which unsealing takes apart by the same fixed sizes.
 */
#include "support/crypto.h"

#include <array>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace orrivane::crypto {
namespace {

void require_sodium() {
  // Runs once, even among threads, and the outcome is kept: after a failure each later call throws
  // as well. sodium_init gives 1 when it was already done, hence the comparison.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::string hex(const auto& bytes) { return fmt::format("{:02x}", fmt::join(bytes, "")); }

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

auto key_from(std::string_view passphrase) {
  require_sodium();
  std::array<unsigned char, crypto_secretbox_KEYBYTES> key{};
  // No salt goes in, so the same passphrase gives seal and unseal the same key.
  crypto_generichash(key.data(), key.size(), bytes_of(passphrase), passphrase.size(), nullptr, 0);
  return key;
}

/// A sealed text is, in hexadecimal, the nonce, the authentication tag and the cipher text.
constexpr std::size_t NONCE_BYTES = crypto_secretbox_NONCEBYTES;
// 24 + 16 = 40 bytes, so a 3-byte secret seals to 43 bytes, or 86 digits.
constexpr std::size_t OVERHEAD_BYTES = NONCE_BYTES + crypto_secretbox_MACBYTES;

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes_of(bytes), bytes.size());
  return hex(digest);
}

std::string random_hex(std::size_t digits) {
  require_sodium();
  // The extra byte covers an odd count: 3 digits take 2 bytes, whose 4 digits are cut to 3.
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

std::string seal(std::string_view secret, std::string_view passphrase) {
  const auto key = key_from(passphrase);
  std::vector<unsigned char> box(OVERHEAD_BYTES + secret.size());
  // A nonce must not repeat under one key; a fresh one also makes two seals of the same secret
  // differ.
  randombytes_buf(box.data(), NONCE_BYTES);
  crypto_secretbox_easy(&box[NONCE_BYTES], bytes_of(secret), secret.size(), box.data(), key.data());
  return hex(box);
}

std::optional<std::string> unseal(std::string_view sealed, std::string_view passphrase) {
  std::vector<unsigned char> box(sealed.size() / 2);
  // The size is checked first because the subtraction below would wrap round on a shorter box. An
  // odd digit count or a character that isn't hexadecimal gives nothing too.
  if (box.size() < OVERHEAD_BYTES ||
      sodium_hex2bin(box.data(), box.size(), sealed.data(), sealed.size(), nullptr, nullptr, nullptr) != 0) {
    return std::nullopt;
  }
  std::string secret(box.size() - OVERHEAD_BYTES, '\0');
  const int outcome = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), &box[NONCE_BYTES],
                                                 box.size() - NONCE_BYTES, box.data(), key_from(passphrase).data());
  return outcome == 0 ? std::optional(secret) : std::nullopt;
}

bool same_secret(std::string_view left, std::string_view right) {
  // Lengths go first, as sodium_memcmp reads the same number of bytes from both.
  return left.size() == right.size() && sodium_memcmp(left.data(), right.data(), left.size()) == 0;
}

}  // namespace orrivane::crypto
