#pragma once
// The checks a package passes before anything is sent, the window's own: the
// version line holds two integers, the device line a code, and the image is
// whole (read_image). A package that fails one is refused with the reason.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol.h"

namespace kolva::cli {

struct CheckedPackage {
  int device_code = 0;  // from the device line
  std::string version;  // the version line's value, as the catalogue lists it
  std::size_t blocks = 0;
  // The image as checked: the file is read once, so this is what is sent.
  std::vector<Block> image;
};

// Throws CliError kBadInput naming the fault.
CheckedPackage check_package(const std::filesystem::path& file);

// Why the package would be refused, as a clause ("it is damaged at line 9
// (...)"); nothing when it would be sent.
std::optional<std::string> package_refusal(const std::filesystem::path& file);

}  // namespace kolva::cli
