#include "firmware_version.h"

#include "package.h"
#include "platform_error.h"

namespace kolva {
namespace {

constexpr int kMaxVersionPart = 255;

std::optional<std::uint8_t> version_part(const std::string& text) {
  try {
    const int value = StrToInt(text);
    if (value >= 0 && value <= kMaxVersionPart) return static_cast<std::uint8_t>(value);
  } catch (const PlatformError&) {
  }
  return std::nullopt;
}

}  // namespace

std::string FirmwareVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor);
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
