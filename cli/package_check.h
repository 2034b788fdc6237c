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
                             const KeyRing& trusted,
                             std::optional<std::uint8_t> device = std::nullopt);

// Throws the refusal of a verdict judged again for the connected device;
// kOtherDevice is left to the caller, which may be told to go on.
void require_fits(const PackageVerdict& verdict, const std::string& name);

// Why a package judged for a device would be refused, as a clause ("it is
// damaged at line 9 (...)"); nothing when it would be sent.
std::optional<std::string> package_refusal(const PackageVerdict& verdict);

// Throws unless the package is signed by a trusted key, for
// --require-signature: before anything is sent.
void require_trusted_signature(const PackageVerdict& verdict, const std::string& name);

}  // namespace kolva::cli
