/*
 * Takes minisign key and signature files apart from text already in memory, and turns key ids into
 * text and back. Both readers split the text into an exact number of lines, strip the comment
 * prefixes, decode the base64 lines to an exact size, then cut the decoded bytes into algorithm,
 * key id and key or signature. A step gives its value or a MinisignFault, and the first fault ends
 * the read, so the order of the steps decides which fault is told of a text with several. No
 * signature is verified here.
 */
#include "minisign_format.h"

#include <algorithm>
#include <vector>

namespace kolva {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyName = "Ed";
constexpr std::string_view kHashedName = "ED";
constexpr std::size_t kAlgorithmBytes = 2;
// 2 + 8 + 32 = 42 bytes, which is 56 base64 characters without padding; a signature line is 2 + 8
// + 64 = 74 bytes, 100 characters with one "=".
constexpr std::size_t kKeyLineBytes = kAlgorithmBytes + kKeyIdBytes + kPublicKeyBytes;
constexpr std::size_t kSignatureLineBytes = kAlgorithmBytes + kKeyIdBytes + kSignatureBytes;

// The text's lines: LF or CR LF ends one, and a line end after the last line
// starts no other. A CR or NUL left inside a line is kControlCharacter.
std::variant<std::vector<std::string_view>, MinisignFault> lines_of(std::string_view text,
                                                                    std::size_t count) {
  // The lines are views into `text`, so the caller's text must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without an LF, `lf + 1` would wrap to 0, remove nothing and keep the loop running for ever,
    // so the last line takes the whole rest.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // A CR is dropped only when an LF follows it; a last line ending in a bare CR keeps it and is
    // refused below.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The length 2 is given because a view made from the bare literal would stop before the NUL.
    if (line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
      return MinisignFault::kControlCharacter;
    lines.push_back(line);
    // Stops at the first line too many, so a text full of line ends fills no long vector. For a
    // count of 2, "a\nb\n" passes, while "a\nb\n\n" has an empty third line and fails here.
    if (lines.size() > count) return MinisignFault::kLineCount;
  }
  // Holds the readers' unchecked indexing: they may use line[0] to line[count - 1].
  if (lines.size() != count) return MinisignFault::kLineCount;
  return lines;
}

// `limit` counts the comment without its prefix, and `absent` is the fault for a line that lacks
// the prefix, so one function serves both kinds of comment.
std::variant<std::string_view, MinisignFault> comment_of(std::string_view line,
                                                         std::string_view prefix, std::size_t limit,
                                                         MinisignFault absent) {
  if (!line.starts_with(prefix)) return absent;
  line.remove_prefix(prefix.size());
  if (line.size() > limit) return MinisignFault::kCommentTooLong;
  return line;
}

std::variant<std::string, MinisignFault> bytes_of(std::string_view line, std::size_t size) {
  std::optional<std::string> bytes = decode_base64(line);
  if (!bytes) return MinisignFault::kNotBase64;
  if (bytes->size() != size) return MinisignFault::kWrongLength;
  return std::move(*bytes);
}

// Takes the first N bytes and ignores the rest, without checking the length: `bytes` must hold at
// least N, which bytes_of has settled for the callers.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(bytes.begin(), N, out.begin());
}

// "=" gives -1 as well, so padding anywhere but at the end makes decode_base64 refuse the text.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" count as padding; a third stays among the digits and is refused there.
  std::size_t padding = 0;
  while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(digits.size() * 3 / 4);
  // Only the low `held` bits still matter; older ones are shifted out at the top. "TWE=" has
  // digits 19, 22, 4: after two, 12 bits are held and 1238 >> 4 gives 77 ("M"); after the third,
  // 10 are held, the next byte is 97 ("a") and two zero bits remain. "TWF=" would leave 01 and is
  // refused.
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : digits) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // Bits left over that are not zero: another text would decode the same.
  if ((bits & ((1U << held) - 1)) != 0) return std::nullopt;
  return out;
}

MinisignRead<PublicKey> read_public_key(std::string_view text) {
  if (text.size() > kMaxKeyFileBytes) return MinisignFault::kTooLarge;
  auto lines = lines_of(text, 2);
  if (auto* fault = std::get_if<MinisignFault>(&lines)) return *fault;
  const auto& line = std::get<std::vector<std::string_view>>(lines);
  auto comment =
      comment_of(line[0], kUntrustedPrefix, kMaxCommentBytes, MinisignFault::kNoUntrustedComment);
  if (auto* fault = std::get_if<MinisignFault>(&comment)) return *fault;
  auto bytes = bytes_of(line[1], kKeyLineBytes);
  if (auto* fault = std::get_if<MinisignFault>(&bytes)) return *fault;
  // A view into `bytes`, which must stay alive until the copies below are made.
  const std::string_view raw = std::get<std::string>(bytes);
  // Keys carry "Ed" alone; "ED" marks a signature's hashing, and the same key serves both kinds.
  if (raw.substr(0, kAlgorithmBytes) != kLegacyName) return MinisignFault::kUnknownAlgorithm;
  PublicKey key;
  key.comment = std::string(std::get<std::string_view>(comment));
  copy_to(key.id, raw.substr(kAlgorithmBytes));
  copy_to(key.key, raw.substr(kAlgorithmBytes + kKeyIdBytes));
  return key;
}

MinisignRead<Signature> read_signature(std::string_view text) {
  if (text.size() > kMaxSignatureFileBytes) return MinisignFault::kTooLarge;
  auto lines = lines_of(text, 4);
  if (auto* fault = std::get_if<MinisignFault>(&lines)) return *fault;
  const auto& line = std::get<std::vector<std::string_view>>(lines);
  auto untrusted =
      comment_of(line[0], kUntrustedPrefix, kMaxCommentBytes, MinisignFault::kNoUntrustedComment);
  if (auto* fault = std::get_if<MinisignFault>(&untrusted)) return *fault;
  auto bytes = bytes_of(line[1], kSignatureLineBytes);
  if (auto* fault = std::get_if<MinisignFault>(&bytes)) return *fault;
  auto trusted = comment_of(line[2], kTrustedPrefix, kMaxTrustedCommentBytes,
                            MinisignFault::kNoTrustedComment);
  if (auto* fault = std::get_if<MinisignFault>(&trusted)) return *fault;
  // The global signature stands bare on its line, 64 bytes with no algorithm or key id before it.
  auto global = bytes_of(line[3], kSignatureBytes);
  if (auto* fault = std::get_if<MinisignFault>(&global)) return *fault;

  // Bytes 0 to 1 are the algorithm, 2 to 9 the key id and 10 to 73 the signature. The algorithm is
  // judged after all four lines are read, so a fault in a later line is reported before an unknown
  // algorithm.
  const std::string_view raw = std::get<std::string>(bytes);
  Signature signature;
  const std::string_view algorithm = raw.substr(0, kAlgorithmBytes);
  if (algorithm == kLegacyName) {
    signature.algorithm = SignatureAlgorithm::kLegacy;
  } else if (algorithm == kHashedName) {
    signature.algorithm = SignatureAlgorithm::kHashed;
  } else {
    return MinisignFault::kUnknownAlgorithm;
  }
  copy_to(signature.key_id, raw.substr(kAlgorithmBytes));
  copy_to(signature.signature, raw.substr(kAlgorithmBytes + kKeyIdBytes));
  signature.untrusted_comment = std::string(std::get<std::string_view>(untrusted));
  signature.trusted_comment = std::string(std::get<std::string_view>(trusted));
  copy_to(signature.global_signature, std::get<std::string>(global));
  return signature;
}

std::string minisign_fault_text(MinisignFault fault) {
  // With no default, a compiler can warn of a fault added without its text; the return at the end
  // serves values outside the enumeration.
  switch (fault) {
    case MinisignFault::kTooLarge:
      return "it is far larger than such a file";
    case MinisignFault::kLineCount:
      return "it does not have the format's lines";
    case MinisignFault::kNoUntrustedComment:
      return "its first line is not \"untrusted comment: ...\"";
    case MinisignFault::kNoTrustedComment:
      return "its third line is not \"trusted comment: ...\"";
    case MinisignFault::kCommentTooLong:
      return "a comment in it is longer than minisign allows";
    case MinisignFault::kControlCharacter:
      return "a line of it holds a NUL or a stray line end";
    case MinisignFault::kNotBase64:
      return "a key or signature line of it is not base64";
    case MinisignFault::kWrongLength:
      return "a key or signature line of it has the wrong length";
    case MinisignFault::kUnknownAlgorithm:
      return "it names an algorithm minisign does not have";
  }
  return "it is not in minisign's format";
}

// Goes from the last byte to the first, high digit first within a byte: the bytes 01 02 03 04 05
// 06 07 08 give "0807060504030201".
std::string key_id_text(const KeyId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // minisign reads the id as a little-endian number.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0xF];
  }
  return text;
}

std::optional<KeyId> key_id_of_text(std::string_view text) {
  // The exact length also keeps the indexing below inside the text.
  if (text.size() != 2 * kKeyIdBytes) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  KeyId id{};
  for (std::size_t i = 0; i < kKeyIdBytes; ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first two digits go into the last byte, which undoes the order of key_id_text, so an id
    // survives the way to text and back.
    id[kKeyIdBytes - 1 - i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return id;
}

}  // namespace kolva
