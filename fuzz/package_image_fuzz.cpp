// The image of a package: whatever the text, the reader either gives blocks
// that are exactly the hexadecimal lines after the marker, 9 to a block, the
// lines after the last whole block left out, or refuses the whole image with
// a reason that the text bears out.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "package.h"

namespace {

using kolva::Block;
using kolva::ImageCheck;
using kolva::ImageFault;

// Lines as a text stream reads them: each ends at LF, with a CR right before
// the LF taken as part of the line end.
std::vector<std::string_view> stream_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool blank(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

int nibble(char c) {
  const std::string_view digits = "0123456789abcdef";
  const std::size_t at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool data_line(std::string_view line, std::uint8_t* out) {
  if (line.size() < 16 || line.size() > 98) return false;  // a longer line is damage
  for (std::size_t i = 0; i < 8; ++i) {
    const int high = nibble(line[2 * i]);
    const int low = nibble(line[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// The package text for `blocks`, with `eol` line ends and lower-case digits.
std::string package_for(const std::vector<Block>& blocks, std::string_view eol) {
  std::string text = "title";
  text.append(eol).append("[Hex]").append(eol);
  const char* digits = "0123456789abcdef";
  for (const Block& block : blocks) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      text += digits[block[i] >> 4];
      text += digits[block[i] & 15];
      if (i % 8 == 7) text.append(eol);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ImageCheck check = kolva::read_image_text(text);

  const std::vector<std::string_view> lines = stream_lines(text);
  const auto marker = std::find(lines.begin(), lines.end(), "[Hex]");
  std::size_t end = lines.size();  // blank lines at the end do not count
  while (end > 0 && blank(lines[end - 1])) --end;
  const std::size_t first = marker == lines.end() ? lines.size() : marker - lines.begin() + 1;

  // The expected outcome, line by line after the marker; the lines after the
  // last group of 9 make no block and are not looked at.
  const std::size_t data_lines = end > first ? end - first : 0;
  const std::size_t whole_end = first + data_lines / 9 * 9;
  std::vector<Block> blocks;
  Block block{};
  std::size_t damaged = 0;  // first bad line, counted from 1; 0 when none
  for (std::size_t i = first; i < whole_end && damaged == 0; ++i) {
    const std::size_t place = (i - first) % 9;
    if (!data_line(lines[i], block.data() + 8 * place)) damaged = i + 1;
    if (damaged == 0 && place == 8) blocks.push_back(block);
  }

  if (marker == lines.end()) {
    FUZZ_CHECK(check.fault == ImageFault::kNoMarker);
  } else if (damaged != 0) {
    FUZZ_CHECK(check.fault == ImageFault::kDamaged);
    FUZZ_CHECK(check.line == damaged);
  } else if (blocks.empty()) {
    FUZZ_CHECK(check.fault == ImageFault::kNoMarker);
  } else {
    FUZZ_CHECK(check.ok());
    FUZZ_CHECK(check.blocks == blocks);
    // Written out again, with either line end, the image reads back the same.
    for (std::string_view eol : {"\n", "\r\n"}) {
      const ImageCheck again = kolva::read_image_text(package_for(check.blocks, eol));
      FUZZ_CHECK(again.ok() && again.blocks == check.blocks);
    }
  }
  if (!check.ok()) FUZZ_CHECK(check.blocks.empty());
  return 0;
}
