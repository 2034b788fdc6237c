// minisign's key and signature files: any bytes are read without a fault; a
// text that is read is one whose every field written back in the format's
// own layout reads the same again; and a text read as a key or a signature
// has exactly the format's number of lines.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "minisign_format.h"

namespace {

// Encodes with the standard alphabet and "=" padding, without line breaks; empty input gives an
// empty string. The two bytes "Ed" become "RWQ=".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
    // otherwise set all the bits above it.
    const auto n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]) << 16 |
                                              static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                              static_cast<std::uint8_t>(bytes[i + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(n >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left, and the missing low bits stay zero. One byte gives two digits and
  // "==", so "E" (0x45) becomes "RQ=="; two give three digits and one "=".
  if (rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]) << 16);
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += rest == 2 ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A view, not a copy: the array must outlive it.
template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& a) {
  return {reinterpret_cast<const char*>(a.data()), N};
}

// A last line without LF counts as well: "a\nb" and "a\nb\n" both have 2 lines, and an empty text
// has 1.
std::size_t line_count(std::string_view text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n';
  return lines + (text.empty() || text.back() != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const kolva::MinisignRead<kolva::PublicKey> key = kolva::read_public_key(text);
  if (const auto* k = std::get_if<kolva::PublicKey>(&key)) {
    FUZZ_CHECK(line_count(text) == 2);
    const std::string again =
        "untrusted comment: " + k->comment + "\n" +
        base64(std::string("Ed") + std::string(bytes_of(k->id)) + std::string(bytes_of(k->key))) +
        "\n";
    // Compares the whole results, so a rebuilt text that is refused fails here just as a changed
    // field does.
    FUZZ_CHECK(kolva::read_public_key(again) == key);
    FUZZ_CHECK(kolva::key_id_of_text(kolva::key_id_text(k->id)) == k->id);
  }

  // The same bytes are tried as a signature whatever the key reader made of them.
  const kolva::MinisignRead<kolva::Signature> signature = kolva::read_signature(text);
  if (const auto* s = std::get_if<kolva::Signature>(&signature)) {
    FUZZ_CHECK(line_count(text) == 4);
    const std::string algorithm = s->algorithm == kolva::SignatureAlgorithm::kLegacy ? "Ed" : "ED";
    // Built with CR LF and no end on the last line, where the key above has LF throughout, so the
    // readers meet both styles.
    const std::string again =
        "untrusted comment: " + s->untrusted_comment + "\r\n" +
        base64(algorithm + std::string(bytes_of(s->key_id)) + std::string(bytes_of(s->signature))) +
        "\r\ntrusted comment: " + s->trusted_comment + "\r\n" +
        base64(bytes_of(s->global_signature));
    FUZZ_CHECK(kolva::read_signature(again) == signature);
  }
  return 0;
}
