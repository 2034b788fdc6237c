#pragma once
// The firmware packages of a directory that fit one device: the version text
// of each with the file it comes from, entry for entry.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "texts.h"

namespace kolva {

struct CatalogueEntry {
  std::string version;  // the version line's value, as written
  std::string file;     // the file's name within the directory
};

enum class SkipKind {
  kTooShort,      // fewer than 6 lines: no package, passed over without a word
  kUnreadable,    // not a regular file, not readable, or far too large
  kNoDeviceCode,  // the device line's value is not a number
  kRefused,       // the update would refuse it; the reason names the file
};

// A package that was passed over, with the reason in the user's words.
struct SkippedPackage {
  std::string file;
  std::string reason;
  SkipKind kind = SkipKind::kUnreadable;
  // The reason in the window's words; empty: `reason` in every language.
  Wording words;
};

struct Catalogue {
  std::vector<CatalogueEntry> entries;
  std::vector<SkippedPackage> skipped;
  bool dir_unreadable = false;  // the directory could not be listed, or not to its end
};

// Every "*.upd" entry of `dir` (extension in any case), in the order of the
// names compared without regard to ASCII case, so that the list is the same
// on every machine. Only the start of each file is read: a package whose
// device line gives `device_code` is listed; one that cannot be read, has
// fewer than 6 lines or whose device line is not a number is skipped with
// its reason and the others are still looked at. A directory that cannot be
// listed gives an empty catalogue.
Catalogue build_catalogue(const std::filesystem::path& dir, std::uint8_t device_code);

// What the window tells the user about the skipped packages: a line for each
// that cannot be read or whose device line is not a number, naming the file;
// empty when there is none. Too short files are not packages and go unsaid.
std::string skipped_report(const Catalogue& catalogue, Language language = Language::kEnglish);

}  // namespace kolva
