#pragma once
// minisign's two small text files, read strictly and written nowhere: a
// public key file (an untrusted comment line, then the key) and a detached
// signature (an untrusted comment line, the signature, a trusted comment
// line, the global signature over the signature and the trusted comment).
// Lines end with LF or CR LF; the last line end may be missing; nothing else
// may follow. Keys and signatures are made with the `minisign` tool itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kolva {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;            // Ed25519
inline constexpr std::size_t kSignatureBytes = 64;            // Ed25519
inline constexpr std::size_t kMaxCommentBytes = 1024;         // minisign's own limit
inline constexpr std::size_t kMaxTrustedCommentBytes = 8192;  // minisign's own limit
// Far above what the formats allow (a key file is about 100 bytes, a
// signature about 300 plus its trusted comment): anything larger is refused
// before it is read.
inline constexpr std::uintmax_t kMaxKeyFileBytes = 4096;
inline constexpr std::uintmax_t kMaxSignatureFileBytes = 16384;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;
using SignatureBytes = std::array<std::uint8_t, kSignatureBytes>;

struct PublicKey {
  KeyId id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
  std::string comment;  // the untrusted comment, after "untrusted comment: "

  bool operator==(const PublicKey&) const = default;
};

enum class SignatureAlgorithm {
  kLegacy,  // "Ed": Ed25519 over the file itself
  kHashed,  // "ED": Ed25519 over the file's BLAKE2b-512 hash, minisign's default
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kHashed;
  KeyId key_id{};
  SignatureBytes signature{};
  std::string untrusted_comment;
  std::string trusted_comment;        // as the signer wrote it, after "trusted comment: "
  SignatureBytes global_signature{};  // over `signature` followed by `trusted_comment`

  bool operator==(const Signature&) const = default;
};

// Why a text is not a key or a signature file.
enum class MinisignFault {
  kTooLarge,            // more than the file's limit
  kLineCount,           // not the format's number of lines, or text after them
  kNoUntrustedComment,  // the first line is not "untrusted comment: ..."
  kNoTrustedComment,    // the third line of a signature is not "trusted comment: ..."
  kCommentTooLong,      // a comment longer than minisign allows
  kControlCharacter,    // a NUL or another line end inside a line
  kNotBase64,           // a key or signature line is not strict base64
  kWrongLength,         // it decodes to the wrong number of bytes
  kUnknownAlgorithm,    // not "Ed" (keys, legacy signatures) or "ED"
};

template <typename T>
using MinisignRead = std::variant<T, MinisignFault>;

MinisignRead<PublicKey> read_public_key(std::string_view text);
MinisignRead<Signature> read_signature(std::string_view text);

// The fault as a clause of the command line's sentences ("its second line is
// not base64").
std::string minisign_fault_text(MinisignFault fault);

// A key id as minisign prints it: 16 hexadecimal digits, capitals.
std::string key_id_text(const KeyId& id);
// The same read back, in either case; nothing for anything else.
std::optional<KeyId> key_id_of_text(std::string_view text);

// Strict base64 (RFC 4648, with padding, no blanks, unused bits zero), as
// minisign writes it; nothing for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kolva
