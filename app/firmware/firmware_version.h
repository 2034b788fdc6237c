#pragma once
// Firmware versions as devices report them, two numbers from 0 to 255, and
// the one judgement of an upload by the version the device reports after
// it: the window, the command line and the station all judge through it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kolva {

struct FirmwareVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  bool operator==(const FirmwareVersion&) const = default;
  std::string text() const;  // "1.4"
};

// The version a package's version text ("1.4", the value of its version
// line) names, split and converted as the update reads it; nothing when a
// part is not a whole number from 0 to 255, a version no device reports.
std::optional<FirmwareVersion> package_firmware_version(const std::string& version);

// How the version a device reports after an upload whose every block it
// acknowledged in both passes stands.
enum class VersionAfterUpload {
  kPackages,   // the package's version: the device runs the package
  kUnchanged,  // still the version it had, which is not the package's: the upload did not take
  kOther,      // any other version
};
// `package` is nothing for a package whose version no device can report. A
// package of the version the device already ran, reported again, is kPackages.
VersionAfterUpload version_after_upload(FirmwareVersion before, FirmwareVersion after,
                                        std::optional<FirmwareVersion> package);

// "<device> reports firmware 1.3, not the package's 1.5", to follow "after
// the upload".
std::string not_the_packages_version(std::string_view device, FirmwareVersion after,
                                     std::string_view package_version);

}  // namespace kolva
