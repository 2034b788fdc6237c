// libgcrypt's Ed25519 and BLAKE2b-512. Only public data is handled, so its
// secure memory is not needed.
#include <gcrypt.h>

#include <limits>
#include <memory>

#include "signature_crypto.h"

namespace kolva {
namespace {

// libgcrypt must be initialised once, before its first use, by whoever uses
// it; a function-local static makes that once per process and thread-safe.
bool gcrypt_ready() {
  static const bool ready = [] {
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

struct SexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

template <typename... Args>
Sexp build(const char* format, Args... args) {
  gcry_sexp_t sexp = nullptr;
  if (gcry_sexp_build(&sexp, nullptr, format, args...) != 0) return nullptr;
  return Sexp(sexp);
}

}  // namespace

bool signatures_checkable() {
  return gcrypt_ready();
}

std::optional<Blake2b512> blake2b_512(std::string_view bytes) {
  if (!gcrypt_ready()) return std::nullopt;
  Blake2b512 digest{};
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::optional<bool> ed25519_verifies(const std::array<std::uint8_t, kPublicKeyBytes>& key,
                                     std::string_view message, const SignatureBytes& signature) {
  if (!gcrypt_ready()) return std::nullopt;
  // "%b" takes the length as an int.
  if (message.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  constexpr int kHalf = kSignatureBytes / 2;  // R, then S
  const Sexp public_key = build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                                static_cast<int>(key.size()), key.data());
  const Sexp signed_value = build("(sig-val (eddsa (r %b) (s %b)))", kHalf, signature.data(), kHalf,
                                  signature.data() + kHalf);
  const Sexp data = build("(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data());
  if (!public_key || !signed_value || !data) return false;
  return gcry_pk_verify(signed_value.get(), data.get(), public_key.get()) == 0;
}

}  // namespace kolva
