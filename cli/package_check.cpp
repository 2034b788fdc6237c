/*
 * Turns the verdict of judge_package into a refusal sentence, or into a clause for a caller's own
 * text. check_package reads and judges the file and throws when it is refused, except for
 * kOtherDevice, which it hands back in the verdict for the caller to settle; require_fits does the
 * same for a verdict judged elsewhere. package_refusal returns its clause instead of throwing; it
 * and require_fits share the words of reason(). require_trusted_signature is a separate step that
 * looks at the signature and not at the fault.
 */
#include "package_check.h"

#include "output.h"
#include "package.h"
#include "system_error.h"
#include "text_escape.h"

namespace kolva::cli {
namespace {

// Only 1 takes the singular: 0 gives "0 blocks", 1 gives "1 block".
std::string blocks(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " block" : " blocks");
}

// The reason as a clause; empty when the verdict is clean.
std::string reason(const PackageVerdict& v) {
  if (!v.fault) return {};
  switch (*v.fault) {
    case PackageFault::kCannotOpen:
      // Reached through require_fits or package_refusal called directly; check_package has thrown
      // a fuller sentence by then.
      return "it could not be read";
    case PackageFault::kTooLarge:
      // Divided in whole numbers, so a limit that is no multiple of 1 MiB would be shown rounded
      // down.
      return "it is larger than " + std::to_string(kMaxPackageBytes / 1024 / 1024) +
             " MiB, far more than a firmware package holds";
    case PackageFault::kNoVersionLine:
      return "it has no version line";
    case PackageFault::kBadVersion:
      return "its version line \"" + escaped(v.version_line) +
             "\" is not two whole numbers such as 1.4 (" + escaped(v.error) + ")";
    case PackageFault::kNoDeviceCode:
      return "its device line \"" + escaped(v.device_line) + "\" gives no device code (" +
             escaped(v.error) + ")";
    case PackageFault::kNoFirmware:
      return "it holds no firmware (no \"[Hex]\" line followed by whole blocks of 9 data lines)";
    case PackageFault::kDamaged:
      return "it is damaged at line " + std::to_string(v.line) +
             " (after \"[Hex]\" every line must begin with 16 hexadecimal digits and be at most " +
             std::to_string(kMaxDataLineChars) + " characters long, 9 lines to a block)";
    case PackageFault::kUnknownSize:
      return "the tool does not know how many blocks device code " + std::to_string(v.device_code) +
             " needs, so it sends it no firmware";
    case PackageFault::kWrongSize:
      // When blocks are short the plural follows the second count: 3 held and 4 needed give "it
      // holds 3 of the 4 blocks the device needs".
      return v.blocks < v.device_blocks
                 ? "it holds " + std::to_string(v.blocks) + " of the " + blocks(v.device_blocks) +
                       " the device needs, so it is cut short"
                 : "it holds " + blocks(v.blocks) + ", more than the " + blocks(v.device_blocks) +
                       " the device needs";
    case PackageFault::kOtherDevice:
      return "it is made for another device";
    case PackageFault::kChangedAfterSigning:
      return "it was changed after it was signed by trusted key " + v.signature.key_id +
             ", so it is not what its maker released";
  }
  return {};
}

}  // namespace

PackageVerdict check_package(const std::filesystem::path& file, const std::string& name,
                             const KeyRing& trusted, std::optional<std::uint8_t> device) {
  PackageVerdict verdict = judge_package(file, device, trusted);
  // Dealt with before require_fits, because only this sentence adds the system's reason for the
  // failed read.
  if (verdict.fault == PackageFault::kCannotOpen)
    throw CliError(ExitCode::kBadInput, "Cannot open the package " + escaped(name) +
                                            system_reason(verdict.read_error) +
                                            ": check its name and that you may read it.");
  // With kOtherDevice the verdict goes back with its fault still set: a caller that does not look
  // at it would take the package as fitting.
  if (verdict.fault != PackageFault::kOtherDevice) require_fits(verdict, name);
  return verdict;
}

void require_fits(const PackageVerdict& verdict, const std::string& name) {
  if (verdict.ok() || verdict.fault == PackageFault::kOtherDevice) return;
  throw CliError(ExitCode::kBadInput, "The package " + escaped(name) + " is refused: " +
                                          reason(verdict) + "; get a fresh copy of it.");
}

std::optional<std::string> package_refusal(const PackageVerdict& verdict) {
  // The catalogue already passed over packages for other devices.
  if (verdict.ok() || verdict.fault == PackageFault::kOtherDevice) return std::nullopt;
  // No file name and no advice are added: the clause is for the caller's own sentence.
  return reason(verdict);
}

void require_trusted_signature(const PackageVerdict& verdict, const std::string& name) {
  if (verdict.signature.trusted()) return;
  throw CliError(ExitCode::kBadInput,
                 "The package " + escaped(name) + " is " + signature_case_text(verdict.signature) +
                     ", and --require-signature sends only packages signed by a trusted key, so "
                     "nothing was sent: get a signed package, or trust its maker's key with "
                     "`kolva-cli keys add`.");
}

}  // namespace kolva::cli
