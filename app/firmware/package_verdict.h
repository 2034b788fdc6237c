#pragma once
// The one verdict on a package before an upload, for the window and the
// command line alike: the file is read once, its header and image checked in
// one order, and the image held against the number of blocks the device
// needs. Each front end words the verdict in its own language.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "package_signature.h"
#include "protocol.h"
#include "texts.h"

namespace kolva {

// Why a package is not sent, in the order the checks run.
enum class PackageFault {
  kCannotOpen,           // missing, not a regular file, or not readable
  kTooLarge,             // larger than kMaxPackageBytes
  kChangedAfterSigning,  // a trusted key's signature does not match: never sent
  kNoVersionLine,        // fewer than 3 lines
  kBadVersion,           // the version line's parts are not integers
  kNoDeviceCode,         // the device line's value is not a number
  kNoFirmware,           // no "[Hex]" line followed by a whole block
  kDamaged,              // a line of a whole block is not a data line
  kUnknownSize,          // the device is not in the table, so its image size is unknown
  kWrongSize,            // the whole blocks are not the number the device needs
  kOtherDevice,          // made for another device than the one it was judged for
};

struct PackageVerdict {
  std::optional<PackageFault> fault;  // nothing: the package may be sent
  std::size_t line = 0;               // kDamaged: the line at fault, counted from 1
  std::string error;                  // kBadVersion, kNoDeviceCode: the conversion error's text
  Wording error_words;                // the same in the window's words
  std::error_code read_error;         // kCannotOpen: what the system said, when it said something
  int device_code = 0;                // the package's, from its device line
  std::string version;                // the version line's value, as the catalogue lists it
  std::string version_line;
  std::string device_line;
  std::size_t blocks = 0;         // whole blocks in the image
  std::size_t device_blocks = 0;  // kWrongSize: the blocks the device needs
  SignatureCheck signature;       // who signed the bytes read (package_signature.h)
  // What is sent: empty unless the verdict is clean or kOtherDevice.
  std::vector<Block> image;

  bool ok() const { return !fault.has_value(); }
};

// The number of blocks of a whole image for a device, from the device table;
// nothing for a device the table does not know.
std::optional<std::size_t> image_blocks_for(int device_code);

// Reads `file` once and judges it: first whether the bytes read are those a
// trusted key signed, when it signed them (see package_signature.h). With a
// device, the image is held against that device's block count and the
// package's device line against its code; without one, against the device
// the package names, when the table knows it.
PackageVerdict judge_package(const std::filesystem::path& file,
                             std::optional<std::uint8_t> device = std::nullopt,
                             const KeyRing& trusted = built_in_keys());

// Judges an already read and clean package again for the connected device
// (the size, then the device): the file is not read again.
void judge_for_device(PackageVerdict& verdict, std::uint8_t device);

// The window's words for a verdict that ends in a message box ("" for one
// that raises an error or for a clean one); `name` as the user sees it.
std::string update_refusal_message(const PackageVerdict& verdict, const std::string& name,
                                   Language language = Language::kRussian);

// Why the update would not send the package, in the window's words, naming
// it as `name`: the box's text, or the error the update would raise; empty
// for a package that may be sent, or that is only made for another device.
Wording refusal_words(PackageVerdict verdict, const std::string& name);

}  // namespace kolva
