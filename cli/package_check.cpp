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

std::string too_large() {
  return "it is larger than " + std::to_string(kMaxPackageBytes / 1024 / 1024) +
         " MiB, far more than a firmware package holds";
}

std::string image_fault(const ImageCheck& image) {
  switch (image.fault.value_or(ImageFault::kCannotOpen)) {
    case ImageFault::kNoMarker:
      return "it holds no firmware (no \"[Hex]\" line followed by whole blocks of 9 data lines)";
    case ImageFault::kDamaged:
      return "it is damaged at line " + std::to_string(image.line) +
             " (after \"[Hex]\" every line must begin with 16 hexadecimal digits, 9 lines to a "
             "block)";
    case ImageFault::kTooLarge:
      return too_large();
    case ImageFault::kCannotOpen:
    case ImageFault::kReadError:
      break;
  }
  return "it could not be read";
}

// A package as the checks find it: the package, or why it is refused.
struct Verdict {
  CheckedPackage package;
  std::optional<std::string> refusal;
  bool unreadable = false;  // it could not be opened at all
};

Verdict examine(const std::filesystem::path& file) {
  Verdict verdict;
  // Read once: the image checked here is the one that is sent.
  PackageFile loaded;
  try {
    loaded = load_package(file);
  } catch (const PackageTooLarge&) {
    verdict.refusal = too_large();
    return verdict;
  } catch (const PlatformError&) {
    verdict.refusal = "it could not be read";
    verdict.unreadable = true;
    return verdict;
  }
  const std::vector<std::string>& lines = loaded.lines;
  if (lines.size() <= kVersionLine) {
    verdict.refusal = "it has no version line";
    return verdict;
  }

  CheckedPackage& package = verdict.package;
  const std::string& device_line = lines[kDeviceLine];
  const std::string& version_line = lines[kVersionLine];
  try {
    package.device_code = package_device_code(device_line);
  } catch (const PlatformError& e) {
    verdict.refusal =
        "its device line \"" + device_line + "\" gives no device code (" + e.what() + ")";
    return verdict;
  }
  try {
    check_version_line(version_line);
  } catch (const PlatformError& e) {
    verdict.refusal = "its version line \"" + version_line +
                      "\" is not two whole numbers such as 1.4 (" + e.what() + ")";
    return verdict;
  }
  package.version = header_value(version_line);

  if (!loaded.image.ok()) {
    verdict.refusal = image_fault(loaded.image);
    return verdict;
  }
  package.blocks = loaded.image.blocks.size();
  package.image = std::move(loaded.image.blocks);
  return verdict;
}

}  // namespace

CheckedPackage check_package(const std::filesystem::path& file) {
  Verdict verdict = examine(file);
  if (verdict.unreadable)
    throw CliError(ExitCode::kBadInput, "Cannot open the package " + file.string() +
                                            ": check its name and that you may read it.");
  if (verdict.refusal) throw refused(file, *verdict.refusal);
  return std::move(verdict.package);
}

std::optional<std::string> package_refusal(const std::filesystem::path& file) {
  return examine(file).refusal;
}

}  // namespace kolva::cli
