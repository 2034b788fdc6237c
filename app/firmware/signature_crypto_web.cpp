// The page has no verification yet: every signature counts as not checked,
// and the page goes on as before signatures were read.
#include "signature_crypto.h"

namespace kolva {

bool signatures_checkable() {
  return false;
}

std::optional<Blake2b512> blake2b_512(std::string_view) {
  return std::nullopt;
}

std::optional<bool> ed25519_verifies(const std::array<std::uint8_t, kPublicKeyBytes>&,
                                     std::string_view, const SignatureBytes&) {
  return std::nullopt;
}

}  // namespace kolva
