#include "catalogue.h"

#include <algorithm>
#include <string_view>

#include "ascii.h"
#include "package.h"
#include "platform_error.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva {
namespace {

constexpr std::string_view kPackageExtension = ".upd";

// A name with something before the extension: ".upd" alone is a hidden file.
bool is_package_name(std::string_view name) {
  if (name.size() <= kPackageExtension.size()) return false;
  return equal_ignoring_ascii_case(name.substr(name.size() - kPackageExtension.size()),
                                   kPackageExtension);
}

// Names without regard to ASCII case, then byte by byte to keep the order total.
bool name_before(const std::string& a, const std::string& b) {
  const auto [mismatch_a, mismatch_b] =
      std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
  if (mismatch_a != a.end() && mismatch_b != b.end()) {
    return static_cast<unsigned char>(ascii_lower(*mismatch_a)) <
           static_cast<unsigned char>(ascii_lower(*mismatch_b));
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The package names of `dir` in order; `unreadable` tells a directory that
// could not be listed to its end from one without packages.
std::vector<std::string> package_names(const std::filesystem::path& dir, bool& unreadable) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = path_to_utf8(it->path().filename());
    if (is_package_name(name)) names.push_back(std::move(name));
  }
  unreadable = static_cast<bool>(error);
  std::sort(names.begin(), names.end(), name_before);
  return names;
}

}  // namespace

Catalogue build_catalogue(const std::filesystem::path& dir, std::uint8_t device_code) {
  Catalogue catalogue;
  for (const std::string& name : package_names(dir, catalogue.dir_unreadable)) {
    PackageHeader header;
    try {
      header = read_package_header(dir / path_from_utf8(name));
    } catch (const PackageTooLarge&) {
      // Named as the list names it, not by its path.
      const PackageTooLarge named(name);
      catalogue.skipped.push_back({name, named.what(), SkipKind::kUnreadable, named.words()});
      continue;
    } catch (const PlatformError&) {
      const PlatformError named(worded("error_cannot_open", {name}));
      catalogue.skipped.push_back({name, named.what(), SkipKind::kUnreadable, named.words()});
      continue;
    }
    if (header.lines < kMinPackageLines) {
      catalogue.skipped.push_back(
          {name, "fewer than " + std::to_string(kMinPackageLines) + " lines", SkipKind::kTooShort});
      continue;
    }
    try {
      if (package_device_code(header.device_line) != device_code) continue;
    } catch (const PlatformError& error) {
      catalogue.skipped.push_back({name, error.what(), SkipKind::kNoDeviceCode, error.words()});
      continue;
    }
    catalogue.entries.push_back({header_value(header.version_line), name});
  }
  return catalogue;
}

std::string skipped_report(const Catalogue& catalogue, Language language) {
  std::string report;
  for (const SkippedPackage& skipped : catalogue.skipped) {
    if (skipped.kind == SkipKind::kTooShort) continue;
    if (!report.empty()) report += '\n';
    // A file error names the file itself; a conversion error does not. Both
    // may hold what a file's name or line holds, shown escaped.
    if (skipped.kind == SkipKind::kNoDeviceCode) report += escaped(skipped.file) + ": ";
    report += escaped(skipped.words ? skipped.words(language) : skipped.reason);
  }
  return report;
}

}  // namespace kolva
