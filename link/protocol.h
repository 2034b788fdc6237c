#pragma once
// Frames of the device's command protocol. The cable echoes every byte sent,
// ahead of the device's reply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kolva {

inline constexpr std::uint8_t kFrameStart = 0x55;  // 'U', not covered by the check
inline constexpr std::uint8_t kFrameTag = 0x4D;    // 'M', also the first reply byte
inline constexpr std::uint8_t kCmdRead = 0x52;     // 'R'
inline constexpr std::uint8_t kCmdWrite = 0x57;    // 'W'
inline constexpr std::uint8_t kCmdCheck = 0x53;    // 'S'
inline constexpr std::uint8_t kCmdBlock = 0x46;    // 'F'
inline constexpr std::uint8_t kReadFiller = 0x30;  // '0', second argument of a read
inline constexpr std::uint8_t kAckByte = 0x4F;     // 'O'
inline constexpr std::uint8_t kRejectByte = 0x21;  // '!'
inline constexpr std::uint8_t kAckCheck = 0x9C;    // 'M' + 'O'
// What a device sends as a rejection's last byte; the tool reads it and does
// not examine it.
inline constexpr std::uint8_t kRejectLast = static_cast<std::uint8_t>(kFrameTag + kRejectByte);

inline constexpr std::size_t kCommandFrameSize = 6;
inline constexpr std::size_t kBlockSize = 72;
inline constexpr std::size_t kBlockFrameSize = 3 + kBlockSize + 2;

// The cable probe: the cable returns it unchanged, device or not.
inline constexpr std::array<std::uint8_t, 2> kCableProbe = {0x4D, 0x73};  // "Ms"

enum DeviceParam : std::uint8_t {
  PARAM_CUTOFF = 1,
  PARAM_BRAKE = 2,
  PARAM_TIMING = 3,
  PARAM_DIRECTION = 4,
  PARAM_USER_CUTOFF = 5,
  PARAM_DEVICE_CODE = 64,
  PARAM_FW_MAJOR = 65,
  PARAM_FW_MINOR = 66,
  PARAM_AUX_69 = 69,
  PARAM_AUX_70 = 70,
  PARAM_AUX_71 = 71,
};

// The check byte of a command frame and of a reply: the sum of the bytes it
// covers, modulo 256.
constexpr std::uint8_t frame_check(std::span<const std::uint8_t> covered) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : covered) sum = static_cast<std::uint8_t>(sum + b);
  return sum;
}

using Reply = std::array<std::uint8_t, 3>;
// The device's three replies.
constexpr Reply value_reply(std::uint8_t value) {
  return {kFrameTag, value, static_cast<std::uint8_t>(kFrameTag + value)};
}
inline constexpr Reply kAckReply = {kFrameTag, kAckByte, kAckCheck};
inline constexpr Reply kRejectReply = {kFrameTag, kRejectByte, kRejectLast};

using CommandFrame = std::array<std::uint8_t, kCommandFrameSize>;
using Block = std::array<std::uint8_t, kBlockSize>;
using BlockFrame = std::array<std::uint8_t, kBlockFrameSize>;

// "U", "M", command, a, b, then the sum of bytes 2 to 5 modulo 256.
constexpr CommandFrame command_frame(std::uint8_t command, std::uint8_t a, std::uint8_t b) {
  const std::array<std::uint8_t, 4> covered = {kFrameTag, command, a, b};
  return {kFrameStart, kFrameTag, command, a, b, frame_check(covered)};
}
constexpr CommandFrame read_frame(std::uint8_t id) {
  return command_frame(kCmdRead, id, kReadFiller);
}
constexpr CommandFrame write_frame(std::uint8_t id, std::uint8_t value) {
  return command_frame(kCmdWrite, id, value);
}
constexpr CommandFrame check_frame() {
  return command_frame(kCmdCheck, 0x45, 0x54);
}  // "SET"

// "U", "M", "F", the 72 data bytes, then their CRC-16 high byte first.
BlockFrame block_frame(std::span<const std::uint8_t, kBlockSize> block);

}  // namespace kolva
