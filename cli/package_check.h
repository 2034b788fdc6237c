#pragma once
// The command line's words for the verdict on a package (package_verdict.h):
// a package that fails a check is refused with one sentence.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "package_verdict.h"

namespace kolva::cli {

// Reads and judges `file` once, against `device` when given (see
// judge_package). Throws CliError kBadInput naming the fault; `name` is the
// file as the user wrote it.
PackageVerdict check_package(const std::filesystem::path& file, const std::string& name,
                             std::optional<std::uint8_t> device = std::nullopt);

// Throws the refusal of a verdict judged again for the connected device;
// kOtherDevice is left to the caller, which may be told to go on.
void require_fits(const PackageVerdict& verdict, const std::string& name);

// Why the package would be refused for `device`, as a clause ("it is damaged
// at line 9 (...)"); nothing when it would be sent.
std::optional<std::string> package_refusal(const std::filesystem::path& file, std::uint8_t device);

}  // namespace kolva::cli
