/*
 * Reads firmware versions, a major and a minor number, from a written text, from a package's
 * version text and from the device's parameters. It also judges the version found after an upload
 * against the one before it and the package's, and words a mismatch. A part that is not a number
 * from 0 to 255 gives no version.
 */
#include "firmware_version.h"

#include "package.h"
#include "platform_error.h"

namespace kolva {
namespace {

constexpr int kMaxVersionPart = 255;

std::optional<std::uint8_t> version_part(const std::string& text) {
  try {
    const int value = StrToInt(text);
    // The range is checked before narrowing, as 256 would otherwise turn into 0.
    if (value >= 0 && value <= kMaxVersionPart) return static_cast<std::uint8_t>(value);
  } catch (const PlatformError&) {
  }
  return std::nullopt;
}

// "0" to "255" in decimal digits, at most three of them.
std::optional<std::uint8_t> written_part(std::string_view text) {
  // The limit of three digits keeps the sum below at 999 or less, so it cannot overflow. Leading
  // zeros pass: "007" is 7.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxVersionPart) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string FirmwareVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor);
}

std::optional<FirmwareVersion> FirmwareVersion::parse(std::string_view text) {
  // The text is split at the first dot, so "1.3.2" leaves "3.2" as the minor part, which is
  // refused for its dot.
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto major = written_part(text.substr(0, dot));
  const auto minor = written_part(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return FirmwareVersion{*major, *minor};
}

FirmwareVersionRead read_firmware_version(Comport& com, ReadFault on_fault) {
  FirmwareVersionRead read;
  read.major = com.com_read_param_checked(PARAM_FW_MAJOR);
  // With kStop a failed major read stands in for the minor too, and the device is not asked a
  // second time.
  read.minor = !read.major.ok() && on_fault == ReadFault::kStop
                   ? read.major
                   : com.com_read_param_checked(PARAM_FW_MINOR);
  return read;
}

std::optional<FirmwareVersion> package_firmware_version(const std::string& version) {
  const VersionParts parts = version_parts("Version=" + version);
  const auto major = version_part(parts.major);
  const auto minor = version_part(parts.minor);
  if (!major || !minor) return std::nullopt;
  return FirmwareVersion{*major, *minor};
}

VersionAfterUpload version_after_upload(FirmwareVersion before, FirmwareVersion after,
                                        std::optional<FirmwareVersion> package) {
  // The package is compared first: when 1.3 is installed over 1.3, the result is kPackages and not
  // kUnchanged.
  if (package && after == *package) return VersionAfterUpload::kPackages;
  if (after == before) return VersionAfterUpload::kUnchanged;
  return VersionAfterUpload::kOther;
}

std::string not_the_packages_version(std::string_view device, FirmwareVersion after,
                                     std::string_view package_version) {
  return std::string(device) + " reports firmware " + after.text() + ", not the package's " +
         std::string(package_version);
}

}  // namespace kolva
