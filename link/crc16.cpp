/*
 * Computes a CRC-16 bit by bit, without a table: the whole-buffer form starts at kCrcInit and
 * feeds the bytes in order through the single-byte step.
 */
#include "crc16.h"

namespace kolva {

std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t b) {
  constexpr std::uint16_t kPolynomial = 0xA001;
  crc ^= b;
  for (int bit = 0; bit < 8; ++bit) {
    const bool low = (crc & 1u) != 0;
    crc = static_cast<std::uint16_t>(crc >> 1);
    if (low) crc ^= kPolynomial;
  }
  return crc;
}

std::uint16_t crc16(std::span<const std::uint8_t> data) {
  std::uint16_t crc = kCrcInit;
  for (std::uint8_t b : data) crc = crc16_update(crc, b);
  return crc;
}

}  // namespace kolva
