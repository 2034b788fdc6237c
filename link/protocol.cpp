/*
 * Builds the 77-byte frame that carries one data block, checked by a CRC-16 instead of a byte sum.
 */
#include "protocol.h"

#include <algorithm>

#include "crc16.h"

namespace kolva {

BlockFrame block_frame(std::span<const std::uint8_t, kBlockSize> block) {
  BlockFrame frame{};
  frame[0] = kFrameStart;
  frame[1] = kFrameTag;
  frame[2] = kCmdBlock;
  std::copy(block.begin(), block.end(), frame.begin() + 3);
  // Taken over the 72 data bytes alone; a command frame's sum also covers its tag and command.
  const std::uint16_t crc = crc16(block);
  frame[kBlockFrameSize - 2] = static_cast<std::uint8_t>(crc >> 8);
  frame[kBlockFrameSize - 1] = static_cast<std::uint8_t>(crc & 0xFF);
  return frame;
}

}  // namespace kolva
