#pragma once
// Firmware versions as devices report them, two numbers from 0 to 255: read
// from the device, written and read back as "1.4", and the one judgement of
// an upload by the version the device reports after it. The window, the
// command line and the station all read, word and judge versions here.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comport.h"
#include "settings_transfer.h"

namespace kolva {

struct FirmwareVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  auto operator<=>(const FirmwareVersion&) const = default;
  std::string text() const;  // "1.4"
  // The text written by text(): two whole numbers from 0 to 255 in decimal
  // digits, joined by a dot; nothing for any other text.
  static std::optional<FirmwareVersion> parse(std::string_view text);
};

// The device's two version parameters as it answered them.
struct FirmwareVersionRead {
  ParamReply major;
  ParamReply minor;  // with ReadFault::kStop, not read after a major not answered

  bool answered() const { return major.ok() && minor.ok(); }
  // kDone, or how the first read not answered ended.
  Outcome outcome() const { return major.ok() ? minor.outcome : major.outcome; }
  // The version, 0 in a part not answered.
  FirmwareVersion version() const {
    return {major.value_or_none().value_or(0), minor.value_or_none().value_or(0)};
  }
};

FirmwareVersionRead read_firmware_version(Comport& com, ReadFault on_fault);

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
