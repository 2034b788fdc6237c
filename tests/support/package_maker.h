#pragma once
// Firmware packages written for tests: a header, the marker and the image.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol.h"

namespace kolva::testing {

// The blocks of a whole firmware image: every device of the table takes 97,
// so a package made for a test holds that many unless it says otherwise.
inline constexpr int kImageBlocks = 97;

// Block k of a made-up image: every byte differs from its neighbours.
inline Block test_block(int k) {
  Block b{};
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>((k * 131 + static_cast<int>(i) * 7 + 3) & 0xFF);
  return b;
}

inline std::vector<Block> test_image(int blocks = kImageBlocks) {
  std::vector<Block> image;
  for (int k = 0; k < blocks; ++k) image.push_back(test_block(k));
  return image;
}

// The blocks an upload of `image` sends: the image once per pass.
inline std::vector<Block> both_passes(const std::vector<Block>& image) {
  std::vector<Block> blocks = image;
  blocks.insert(blocks.end(), image.begin(), image.end());
  return blocks;
}

// Blocks a device acknowledged, a block sent again at once counted once: on a
// busy machine an answer may come late and the block go again.
inline std::vector<Block> without_repeats(std::vector<Block> blocks) {
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  return blocks;
}

inline std::string data_line(const Block& b, int line) {
  char text[17];
  for (int i = 0; i < 8; ++i)
    std::snprintf(text + 2 * i, 3, "%02X", b[static_cast<std::size_t>(line * 8 + i)]);
  return std::string(text, 16);
}

struct PackageText {
  int device = 'H';
  std::string version = "1.4";
  int blocks = kImageBlocks;
  std::string eol = "\r\n";
};

inline std::string package_text(const PackageText& p) {
  std::string text = "Kolva firmware package" + p.eol + "Device=" + std::to_string(p.device) +
                     p.eol + "Version=" + p.version + p.eol + "Built for tests" + p.eol + "[Hex]" +
                     p.eol;
  for (const Block& b : test_image(p.blocks))
    for (int line = 0; line < 9; ++line) text += data_line(b, line) + p.eol;
  return text;
}

// A package as a download stopped part-way leaves it: `blocks` whole blocks,
// then three lines and a half of the next.
inline std::string cut_after_blocks(const std::string& package, int blocks) {
  const std::size_t data = package.find("[Hex]") + 5;
  std::size_t at = data;
  for (int line = 0; line < blocks * 9 + 4; ++line) at = package.find('\n', at) + 1;
  return package.substr(0, at + 7);
}

// The format's own worked example: a package for code 72, version 1.3, with
// one whole block (the 72 bytes A0 to E7, its last line in lower case) and
// then the first line of a block that is never completed.
inline const std::string kWorkedExample =
    "any title\r\nDevice=72\r\nVersion=1.3\r\nany text\r\n[Hex]\r\n"
    "A0A1A2A3A4A5A6A7\r\nA8A9AAABACADAEAF\r\nB0B1B2B3B4B5B6B7\r\nB8B9BABBBCBDBEBF\r\n"
    "C0C1C2C3C4C5C6C7\r\nC8C9CACBCCCDCECF\r\nD0D1D2D3D4D5D6D7\r\nD8D9DADBDCDDDEDF\r\n"
    "e0e1e2e3e4e5e6e7\r\n"
    "E8E9EAEBECEDEEEF\r\n";

// The one block the worked example sends.
inline Block worked_example_block() {
  Block b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xA0 + i);
  return b;
}

}  // namespace kolva::testing
