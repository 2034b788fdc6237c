#pragma once
// The two primitives a minisign signature needs, from a maintained library,
// never written here: libgcrypt in the native builds
// (signature_crypto_gcrypt.cpp); the page cannot check signatures yet
// (signature_crypto_web.cpp) and says so.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "minisign_format.h"

namespace kolva {

inline constexpr std::size_t kBlake2b512Bytes = 64;
using Blake2b512 = std::array<std::uint8_t, kBlake2b512Bytes>;

// Whether this build can check signatures at all.
bool signatures_checkable();

// BLAKE2b-512 of `bytes`; nothing where signatures cannot be checked.
std::optional<Blake2b512> blake2b_512(std::string_view bytes);

// Whether `signature` is the Ed25519 signature of `message` by `key`;
// nothing where signatures cannot be checked.
std::optional<bool> ed25519_verifies(const std::array<std::uint8_t, kPublicKeyBytes>& key,
                                     std::string_view message, const SignatureBytes& signature);

}  // namespace kolva
