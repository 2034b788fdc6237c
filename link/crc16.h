#pragma once
#include <cstdint>
#include <span>

namespace kolva {

inline constexpr std::uint16_t kCrcInit = 0xFFFF;

// CRC-16/MODBUS step: reflected polynomial 0xA001, no final XOR.
std::uint16_t crc16_update(std::uint16_t crc, std::uint8_t b);

std::uint16_t crc16(std::span<const std::uint8_t> data);

}  // namespace kolva
