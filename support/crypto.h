#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

/// Digests and unguessable values. Hexadecimal digits are lower case. Safe from many threads.
namespace orrivane::crypto {

std::string sha256_hex(std::string_view bytes);

/// `digits` hexadecimal digits from the system's secure random source.
std::string random_hex(std::size_t digits);
/// A version 4 UUID, with its dashes.
std::string random_uuid();

/// Encrypts and authenticates under a key derived from `passphrase`, which should be long and random.
std::string seal(std::string_view secret, std::string_view passphrase);
/// Nothing when the passphrase is another or the text was altered.
std::optional<std::string> unseal(std::string_view sealed, std::string_view passphrase);

/// Compares in a time that does not depend on where the two differ.
bool same_secret(std::string_view left, std::string_view right);

}  // namespace orrivane::crypto
