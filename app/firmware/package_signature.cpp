/*
 * Judges a package by the detached signature lying beside it. check_package_signature reads the
 * signature file, looks up the key it names among the trusted ones and has verify_signature check
 * the contents, then condenses the result into one SignatureCase. The contents come from the
 * caller, so the verdict holds for those bytes and not for whatever the package file holds later.
 * The last two functions word a verdict as a clause and as a short name, and a new case needs an
 * entry in both.
 */
#include "package_signature.h"

#include "file_read.h"
#include "signature_crypto.h"
#include "system_error.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva {
namespace {

SignatureCheck unreadable(std::string problem, std::error_code error = {}) {
  SignatureCheck check;
  check.kind = SignatureCase::kUnreadable;
  check.problem = std::move(problem);
  check.read_error = error;
  return check;
}

// The length is passed along because signature bytes may include zeros; the view is good only as
// long as the array.
std::string_view as_text(const SignatureBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

SignatureMatch verify_signature(const PublicKey& key, const Signature& signature,
                                std::string_view contents) {
  // Three states: true, false, or empty when the check could not be made, as when the hash cannot
  // be computed. Empty must not be taken for a mismatch.
  std::optional<bool> file_signed;
  if (signature.algorithm == SignatureAlgorithm::kLegacy) {
    file_signed = ed25519_verifies(key.key, contents, signature.signature);
  } else if (const std::optional<Blake2b512> hash = blake2b_512(contents)) {
    const std::string_view hashed(reinterpret_cast<const char*>(hash->data()), hash->size());
    file_signed = ed25519_verifies(key.key, hashed, signature.signature);
  }
  if (!file_signed) return SignatureMatch::kCannotCheck;
  // The file's signature is judged first, so kCommentChanged means that the contents themselves
  // did match.
  if (!*file_signed) return SignatureMatch::kFileChanged;
  // The 64 raw signature bytes, then the comment without its "trusted comment: " prefix: a 10-byte
  // comment makes 74 bytes. This ties the comment to this one signature; without the check, an
  // altered comment would pass with an intact file.
  const std::string global = std::string(as_text(signature.signature)) + signature.trusted_comment;
  const std::optional<bool> comment_signed =
      ed25519_verifies(key.key, global, signature.global_signature);
  if (!comment_signed) return SignatureMatch::kCannotCheck;
  return *comment_signed ? SignatureMatch::kMatches : SignatureMatch::kCommentChanged;
}

std::filesystem::path signature_file_of(const std::filesystem::path& package) {
  std::filesystem::path file = package;
  // += adds to the name itself, "a.upd" becoming "a.upd.minisig"; /= would look inside a directory
  // named after the package.
  file += ".minisig";
  return file;
}

SignatureCheck check_package_signature(const std::filesystem::path& package,
                                       std::string_view contents, const KeyRing& trusted) {
  std::string text;
  std::error_code error;
  const FileStatus status =
      read_whole_file(signature_file_of(package), kMaxSignatureFileBytes, text, error);
  switch (status) {
    case FileStatus::kRead:
      break;
    case FileStatus::kMissing:
      // A missing signature file is no read problem: the caller gets SignatureCheck's default
      // values, so a change to those defaults changes this answer.
      return {};
    case FileStatus::kNotAFile:
      return unreadable("it is not a regular file");
    case FileStatus::kTooLarge:
      return unreadable("it is far larger than a signature");
    case FileStatus::kUnreadable:
      return unreadable("it could not be read", error);
  }
  MinisignRead<Signature> read = read_signature(text);
  if (const auto* fault = std::get_if<MinisignFault>(&read))
    return unreadable("it is no minisign signature: " + minisign_fault_text(*fault));
  const Signature& signature = std::get<Signature>(read);

  SignatureCheck check;
  // Set before the lookup so that an untrusted key can be named too.
  check.key_id = key_id_text(signature.key_id);
  const TrustedKey* key = trusted.find(signature.key_id);
  // Without a trusted key nothing is verified: kUntrusted tells which key the file names, not that
  // this key made the signature.
  if (!key) {
    check.kind = SignatureCase::kUntrusted;
    return check;
  }
  check.key_name = key->name;
  switch (verify_signature(key->key, signature, contents)) {
    case SignatureMatch::kMatches:
      check.kind = SignatureCase::kTrusted;
      // Copied only after both signatures matched; in the other cases the comment is not handed
      // on.
      check.trusted_comment = signature.trusted_comment;
      break;
    // An altered comment counts as much as altered contents, and callers cannot tell the two apart
    // from the case.
    case SignatureMatch::kFileChanged:
    case SignatureMatch::kCommentChanged:
      check.kind = SignatureCase::kChanged;
      break;
    case SignatureMatch::kCannotCheck:
      check.kind = SignatureCase::kNotChecked;
      break;
  }
  return check;
}

std::string signature_case_text(const SignatureCheck& check) {
  switch (check.kind) {
    case SignatureCase::kTrusted:
      return "signed by trusted key " + check.key_id + " (\"" + escaped(check.trusted_comment) +
             "\")";
    case SignatureCase::kUnsigned:
      return "unsigned";
    case SignatureCase::kUntrusted:
      return "signed by key " + check.key_id + ", which is not trusted";
    case SignatureCase::kChanged:
      return "changed after it was signed by trusted key " + check.key_id;
    case SignatureCase::kUnreadable:
      return "its signature file cannot be used: " + check.problem +
             system_reason(check.read_error);
    case SignatureCase::kNotChecked:
      return "signed by trusted key " + check.key_id + ", which this build cannot check";
  }
  return {};
}

std::string_view signature_case_name(SignatureCase kind) {
  switch (kind) {
    case SignatureCase::kTrusted:
      return "trusted";
    case SignatureCase::kUnsigned:
      return "unsigned";
    case SignatureCase::kUntrusted:
      return "untrusted";
    case SignatureCase::kChanged:
      return "changed";
    case SignatureCase::kUnreadable:
      return "unreadable";
    case SignatureCase::kNotChecked:
      return "not-checked";
  }
  return {};
}

}  // namespace kolva
