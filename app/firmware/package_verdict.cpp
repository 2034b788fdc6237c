/*
 * Turns a package file into a verdict. judge_package loads the bytes, has the signature checked
 * over them, then goes through the header lines and the image, and returns at the first fault with
 * what it has learned so far. The size and device checks come last and live in judge_for_device,
 * which can run again on a verdict already held. The wording is split by fault: refusal_words
 * builds the errors itself and leaves the message box texts to update_refusal_message.
 */
#include "package_verdict.h"

#include "device_table.h"
#include "package.h"
#include "platform_error.h"
#include "system_error.h"

namespace kolva {
namespace {

// For refusals made before the header lines are taken over: all other fields keep their defaults,
// so the image is empty.
PackageVerdict refused(PackageFault fault) {
  PackageVerdict verdict;
  verdict.fault = fault;
  return verdict;
}

// A package for another device keeps its image, which a user who insists may
// still send; an image of the wrong size is never sent.
void refuse(PackageVerdict& verdict, PackageFault fault) {
  verdict.fault = fault;
  if (fault != PackageFault::kOtherDevice) verdict.image.clear();
}

// Held against the size the device needs: every device takes a whole image,
// never part of one and never more.
void judge_size(PackageVerdict& verdict, int device_code) {
  const std::optional<std::size_t> needed = image_blocks_for(device_code);
  // Without a table entry there is no number to compare with, so the image is dropped and
  // device_blocks stays as it was.
  if (!needed) return refuse(verdict, PackageFault::kUnknownSize);
  // Stored before the comparison because the kWrongSize message prints it beside the number found.
  verdict.device_blocks = *needed;
  if (verdict.blocks != *needed) refuse(verdict, PackageFault::kWrongSize);
}

// The counting form of "block" for a number.
const char* blocks_word(std::size_t n, Language language) {
  // The last digit picks the form, except that 11 to 14 take the third: 21 gives blocks_one and 22
  // blocks_few, while 11 and 112 give blocks_many.
  const std::size_t last = n % 10;
  const std::size_t last_two = n % 100;
  if (last == 1 && last_two != 11) return text("blocks_one", language);
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14))
    return text("blocks_few", language);
  return text("blocks_many", language);
}

}  // namespace

std::optional<std::size_t> image_blocks_for(int device_code) {
  // Must come before the cast, which would otherwise fold 256 to 0 and look up device 0.
  if (device_code < 0 || device_code > 255) return std::nullopt;
  const DeviceInfo* device = find_device(static_cast<std::uint8_t>(device_code));
  if (!device) return std::nullopt;
  return device->image_blocks;
}

PackageVerdict judge_package(const std::filesystem::path& file, std::optional<std::uint8_t> device,
                             const KeyRing& trusted) {
  PackageFile loaded;
  try {
    loaded = load_package(file);
  } catch (const PackageTooLarge&) {
    return refused(PackageFault::kTooLarge);
  } catch (const FileReadError& e) {
    PackageVerdict verdict = refused(PackageFault::kCannotOpen);
    verdict.read_error = e.reason();
    return verdict;
  } catch (const PlatformError&) {
    // Handlers are tried in order, so this one gets only what the two above did not take;
    // read_error stays empty.
    return refused(PackageFault::kCannotOpen);
  }
  // Nothing of a file changed after it was signed is looked at further.
  SignatureCheck signature = check_package_signature(file, loaded.contents, trusted);
  // Only kChanged ends the judging here. Every other case goes on, and the verdict carries it
  // along.
  if (signature.kind == SignatureCase::kChanged) {
    PackageVerdict verdict = refused(PackageFault::kChangedAfterSigning);
    verdict.signature = std::move(signature);
    return verdict;
  }
  const std::vector<std::string>& lines = loaded.lines;
  if (lines.size() <= kVersionLine) {
    PackageVerdict verdict = refused(PackageFault::kNoVersionLine);
    verdict.signature = std::move(signature);
    return verdict;
  }

  // Filled as the checks go on, so a refusal further down still carries the signature and both
  // header lines.
  PackageVerdict verdict;
  verdict.signature = std::move(signature);
  verdict.device_line = lines[kDeviceLine];
  verdict.version_line = lines[kVersionLine];
  try {
    check_version_line(verdict.version_line);
  } catch (const PlatformError& e) {
    verdict.error = e.what();
    verdict.error_words = e.words();
    verdict.fault = PackageFault::kBadVersion;
    return verdict;
  }
  // Taken only once the line has passed its check, so kBadVersion leaves version empty and
  // device_code 0.
  verdict.version = header_value(verdict.version_line);
  try {
    verdict.device_code = package_device_code(verdict.device_line);
  } catch (const PlatformError& e) {
    verdict.error = e.what();
    verdict.error_words = e.words();
    verdict.fault = PackageFault::kNoDeviceCode;
    return verdict;
  }

  // The image's own fault is looked at only after the header, so a file with a bad version line
  // and a damaged image is reported as kBadVersion.
  const ImageCheck& image = loaded.image;
  if (!image.ok()) {
    verdict.fault =
        *image.fault == ImageFault::kDamaged ? PackageFault::kDamaged : PackageFault::kNoFirmware;
    verdict.line = image.line;
    return verdict;
  }
  // Counted before the move below, which empties the same object that `image` refers to.
  verdict.blocks = image.blocks.size();
  verdict.image = std::move(loaded.image.blocks);
  // Without a device, a package naming one the table does not know stays clean with its size not
  // compared; judged for such a device, it gets kUnknownSize.
  if (device) {
    judge_for_device(verdict, *device);
  } else if (image_blocks_for(verdict.device_code)) {
    judge_size(verdict, verdict.device_code);
  }
  return verdict;
}

void judge_for_device(PackageVerdict& verdict, std::uint8_t device) {
  // An earlier fault stands, and its image may already be gone.
  if (!verdict.ok()) return;
  judge_size(verdict, device);
  // The size goes first: a package for another device that also has the wrong size ends as
  // kWrongSize and loses its image, so kOtherDevice implies that the size fits.
  if (verdict.ok() && verdict.device_code != device) refuse(verdict, PackageFault::kOtherDevice);
}

Wording refusal_words(PackageVerdict verdict, const std::string& name) {
  if (verdict.ok() || verdict.fault == PackageFault::kOtherDevice) return {};
  verdict.image.clear();  // the words need no image
  switch (*verdict.fault) {
    case PackageFault::kCannotOpen:
      // This closure and those below own copies of what they need, since they are called after the
      // verdict here is gone.
      return [open = worded("error_cannot_open", {name}), reason = verdict.read_error](
                 Language language) { return open(language) + system_reason(reason); };
    case PackageFault::kTooLarge:
      return PackageTooLarge(name).words();
    case PackageFault::kNoVersionLine:
      return [name, index = worded("error_list_index", {std::to_string(kVersionLine)})](
                 Language language) { return name + ": " + index(language); };
    case PackageFault::kBadVersion:
    case PackageFault::kNoDeviceCode:
      return [name, error = verdict.error, words = verdict.error_words](Language language) {
        return name + ": " + (words ? words(language) : error);
      };
    default:
      break;
  }
  return [verdict = std::move(verdict), name](Language language) {
    return update_refusal_message(verdict, name, language);
  };
}

std::string update_refusal_message(const PackageVerdict& verdict, const std::string& name,
                                   Language language) {
  if (!verdict.fault) return {};
  const auto says = [language](TextId id) { return std::string(text(id, language)); };
  switch (*verdict.fault) {
    case PackageFault::kNoFirmware:
      return says("refusal_no_image") + name;
    case PackageFault::kDamaged:
      return says("refusal_damaged") + name + says("refusal_damaged_line") +
             std::to_string(verdict.line);
    case PackageFault::kWrongSize:
      return says("refusal_size") + std::to_string(verdict.blocks) + " " +
             blocks_word(verdict.blocks, language) + says("refusal_size_instead") +
             std::to_string(verdict.device_blocks) + says("refusal_size_needed") + name;
    case PackageFault::kUnknownSize:
      return says("refusal_unknown_size") + name;
    case PackageFault::kOtherDevice:
      return says("refusal_wrong_device") + name;
    case PackageFault::kChangedAfterSigning:
      return says("refusal_signature_changed") + name;
    // These are worded by refusal_words. Naming them instead of using a default lets a compiler
    // that warns about unhandled enumerators point out a fault added later.
    case PackageFault::kCannotOpen:
    case PackageFault::kTooLarge:
    case PackageFault::kNoVersionLine:
    case PackageFault::kBadVersion:
    case PackageFault::kNoDeviceCode:
      break;
  }
  return {};
}

}  // namespace kolva
