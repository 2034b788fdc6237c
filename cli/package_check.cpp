#include "package_check.h"

#include <vector>

#include "output.h"
#include "package.h"
#include "platform_error.h"

namespace kolva::cli {
namespace {

CliError refused(const std::filesystem::path& file, const std::string& why) {
  return CliError(ExitCode::kBadInput, "The package " + file.filename().string() +
                                           " is refused: " + why + "; get a fresh copy of it.");
}

std::string image_fault(const ImageCheck& image) {
  switch (image.fault.value_or(ImageFault::kCannotOpen)) {
    case ImageFault::kNoMarker:
      return "it holds no firmware (no \"[Hex]\" line followed by whole blocks of 9 data lines)";
    case ImageFault::kDamaged:
      return "it is damaged at line " + std::to_string(image.line) +
             " (after \"[Hex]\" every line must begin with 16 hexadecimal digits, 9 lines to a "
             "block)";
    case ImageFault::kCannotOpen:
    case ImageFault::kReadError:
      break;
  }
  return "it could not be read";
}

}  // namespace

CheckedPackage check_package(const std::filesystem::path& file) {
  PackageFile loaded;
  try {
    loaded = load_package(file);
  } catch (const PlatformError&) {
    throw CliError(ExitCode::kBadInput, "Cannot open the package " + file.string() +
                                            ": check its name and that you may read it.");
  }
  const std::vector<std::string>& lines = loaded.lines;
  if (lines.size() <= kVersionLine) throw refused(file, "it has no version line");

  CheckedPackage package;
  const std::string& device_line = lines[kDeviceLine];
  const std::string& version_line = lines[kVersionLine];
  try {
    package.device_code = StrToInt(header_value(device_line));
  } catch (const PlatformError& e) {
    throw refused(
        file, "its device line \"" + device_line + "\" gives no device code (" + e.what() + ")");
  }
  try {
    check_version_line(version_line);
  } catch (const PlatformError& e) {
    throw refused(file, "its version line \"" + version_line +
                            "\" is not two whole numbers such as 1.4 (" + e.what() + ")");
  }
  package.version = header_value(version_line);

  if (!loaded.image.ok()) throw refused(file, image_fault(loaded.image));
  package.blocks = loaded.image.blocks.size();
  package.image = std::move(loaded.image.blocks);
  return package;
}

}  // namespace kolva::cli
