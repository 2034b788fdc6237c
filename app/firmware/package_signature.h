#pragma once
// Who made a package: the one policy on its detached minisign signature
// ("NAME.upd.minisig" beside "NAME.upd"), for every front end. A package is
// signed by a trusted key, unsigned, signed by a key not trusted, or changed
// after it was signed; only the last is refused (package_verdict.h), whatever
// the user says.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "minisign_format.h"
#include "trusted_keys.h"

namespace kolva {

enum class SignatureCase {
  kTrusted,     // signed by a trusted key, and it matches
  kUnsigned,    // no signature file beside it
  kUntrusted,   // signed by a key that is not trusted, so not checked
  kChanged,     // signed by a trusted key, but the file or the trusted comment
                // was changed after signing: never sent
  kUnreadable,  // a signature file is there but is none (unreadable, damaged)
  kNotChecked,  // signed by a trusted key, but this build cannot check signatures
};

struct SignatureCheck {
  SignatureCase kind = SignatureCase::kUnsigned;
  std::string key_id;           // the signature's key, as minisign prints it; empty: none read
  std::string trusted_comment;  // kTrusted: as the signer wrote it (shown escaped)
  std::string key_name;         // kTrusted, kChanged: the trusted key's file name
  std::string problem;          // kUnreadable: why, as a clause
  std::error_code read_error;   // kUnreadable: what the system said, when it said something

  bool trusted() const { return kind == SignatureCase::kTrusted; }
};

enum class SignatureMatch {
  kMatches,
  kFileChanged,     // the signature is not the file's
  kCommentChanged,  // the global signature is not the signature's and the trusted comment's
  kCannotCheck,     // this build has no verification
};

// Checks `signature` by `key` over `contents`: the algorithm's signature
// (over the file, or over its BLAKE2b-512 hash), then the global signature.
SignatureMatch verify_signature(const PublicKey& key, const Signature& signature,
                                std::string_view contents);

// Where a package's signature is: the package's name with ".minisig" added.
std::filesystem::path signature_file_of(const std::filesystem::path& package);

// The policy for a package whose bytes are `contents` (read once, the same
// bytes that would be sent), its signature read from beside `package`.
SignatureCheck check_package_signature(const std::filesystem::path& package,
                                       std::string_view contents, const KeyRing& trusted);

// The case in the command line's words: "signed by a trusted key (...)".
std::string signature_case_text(const SignatureCheck& check);
// A one-word name of the case for machine-readable output ("trusted",
// "unsigned", "untrusted", "changed", "unreadable", "not-checked").
std::string_view signature_case_name(SignatureCase kind);

}  // namespace kolva
