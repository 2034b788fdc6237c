#pragma once
// The firmware packages of a directory that fit one device: the version text
// of each with the file it comes from, entry for entry.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kolva {

struct CatalogueEntry {
  std::string version;  // the version line's value, as written
  std::string file;     // the file's name within the directory
};

// A package that was passed over, with the reason in the user's words.
struct SkippedPackage {
  std::string file;
  std::string reason;
};

struct Catalogue {
  std::vector<CatalogueEntry> entries;
  std::vector<SkippedPackage> skipped;
};

// Every "*.upd" entry of `dir` (extension in any case), in the order of the
// names compared without regard to ASCII case, so that the list is the same
// on every machine. A package whose device line gives `device_code` is
// listed; one that cannot be read, has fewer than 6 lines or whose device
// line is not a number is skipped with its reason and the others are still
// looked at. A directory that cannot be listed gives an empty catalogue.
Catalogue build_catalogue(const std::filesystem::path& dir, std::uint8_t device_code);

}  // namespace kolva
