/*
 * Makes random unit ids and checks text against their form; both checks share one
 * character-by-character test and differ only in the length they accept, so no text passes both.
 */
#include "unit_id.h"

#include <array>
#include <cstdint>
#include <random>

namespace kolva {
namespace {

constexpr std::size_t kLength = 36;

// Positions count from the start of the text, so the beginning of an id fits as well as a whole
// one.
bool fits_form(std::string_view text) {
  if (text.size() > kLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (dash ? c != '-' : !hex) return false;
  }
  return true;
}

}  // namespace

std::string new_unit_id() {
  // One generator per thread, seeded from the system's random source: the
  // cables' threads each make ids.
  thread_local std::mt19937_64 generator = [] {
    std::random_device source;
    std::seed_seq seed{source(), source(), source(), source(),
                       source(), source(), source(), source()};
    return std::mt19937_64(seed);
  }();
  std::array<std::uint8_t, 16> bytes;
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t word = generator();
    for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  // The low four bits stay random: 0xab becomes 0x4b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // the RFC's variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Before byte 10 stand 20 digits and three dashes, so its dash lands at index 23, where
    // fits_form expects it.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0f];
  }
  return id;
}

bool is_unit_id(std::string_view text) {
  return text.size() == kLength && fits_form(text);
}

bool is_unit_id_start(std::string_view text) {
  // Empty text passes too, as the loop in fits_form then checks nothing.
  return text.size() < kLength && fits_form(text);
}

}  // namespace kolva
