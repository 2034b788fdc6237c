#pragma once
// A device code as people write it: the number the device reports in
// parameter 64 ("72"), or the letter that number stands for ("H").
#include <cstdint>
#include <optional>
#include <string_view>

namespace kolva {

inline std::optional<std::uint8_t> parse_device_code(std::string_view text) {
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (text.size() == 1 && is_letter(text[0])) return static_cast<std::uint8_t>(text[0]);
  constexpr std::size_t kMaxDigits = 3;
  if (text.empty() || text.size() > kMaxDigits) return std::nullopt;
  int code = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    code = code * 10 + (c - '0');
  }
  if (code > 255) return std::nullopt;
  return static_cast<std::uint8_t>(code);
}

}  // namespace kolva
