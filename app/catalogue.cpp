/*
 * Collects a directory's package names, sorts them, then loads each file in turn and puts it among
 * the entries, among the skipped, or in neither list when it is for another device. A
 * PlatformError thrown on the way becomes that file's skip reason, so the loop goes on to the next
 * name.
 */
#include "catalogue.h"

#include <algorithm>
#include <string_view>

#include "package.h"
#include "platform_error.h"

namespace kolva {
namespace {

constexpr std::string_view kPackageExtension = ".upd";

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_package_name(std::string_view name) {
  // A shorter name would make the subtraction below wrap around.
  if (name.size() < kPackageExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kPackageExtension.size());
  return std::equal(tail.begin(), tail.end(), kPackageExtension.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

// Names without regard to ASCII case, then byte by byte to keep the order total.
bool name_before(const std::string& a, const std::string& b) {
  const auto [mismatch_a, mismatch_b] =
      std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
  if (mismatch_a != a.end() && mismatch_b != b.end()) {
    // Unsigned, so that bytes above 127 sort after ASCII whether or not char is signed.
    return static_cast<unsigned char>(ascii_lower(*mismatch_a)) <
           static_cast<unsigned char>(ascii_lower(*mismatch_b));
  }
  // Here one name has run out, so the shorter goes first. At equal lengths only case differs, and
  // "A.upd" comes before "a.upd".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::vector<std::string> package_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code nothing is thrown for a directory that cannot be listed: the loop just
  // ends.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (is_package_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), name_before);
  return names;
}

}  // namespace

Catalogue build_catalogue(const std::filesystem::path& dir, std::uint8_t device_code) {
  Catalogue catalogue;
  for (const std::string& name : package_names(dir)) {
    try {
      const std::vector<std::string> lines = load_package_lines(dir / name);
      if (lines.size() < kMinPackageLines) {
        catalogue.skipped.push_back({name, "fewer than 6 lines"});
        continue;
      }
      if (StrToInt(header_value(lines[kDeviceLine])) != device_code) continue;
      catalogue.entries.push_back({header_value(lines[kVersionLine]), name});
    } catch (const PlatformError& error) {
      catalogue.skipped.push_back({name, error.what()});
    }
  }
  return catalogue;
}

}  // namespace kolva
