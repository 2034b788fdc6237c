#pragma once
// Firmware packages written for tests: a header, the marker and the image.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "protocol.h"

namespace kolva::testing {

// Block k of a made-up image: every byte differs from its neighbours.
inline Block test_block(int k) {
  Block b{};
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>((k * 131 + static_cast<int>(i) * 7 + 3) & 0xFF);
  return b;
}

inline std::vector<Block> test_image(int blocks) {
  std::vector<Block> image;
  for (int k = 0; k < blocks; ++k) image.push_back(test_block(k));
  return image;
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
  int blocks = 1;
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

}  // namespace kolva::testing
