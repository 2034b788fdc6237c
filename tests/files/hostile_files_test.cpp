// Files named like packages that are none: every reader refuses them before
// opening them, so a pipe is never waited on and a huge file never loaded.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "catalogue.h"
#include "package.h"
#include "package_maker.h"
#include "platform_error.h"
#include "temp_dir.h"

namespace kolva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

enum class Expect { kRead, kCannotOpen, kTooLarge };

// The text the whole-file reader throws, or nullopt when it reads the file.
std::optional<std::string> load_error(const fs::path& path) {
  try {
    load_package_lines(path);
  } catch (const PlatformError& error) {
    return error.what();
  }
  return std::nullopt;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The worked example, padded with a blank last line to exactly `size` bytes.
std::string package_of_size(std::uintmax_t size) {
  std::string text = testing::kWorkedExample;
  text.resize(static_cast<std::size_t>(size), ' ');
  return text;
}

TEST(HostileFiles, AreRefusedByEveryReaderBeforeTheyAreOpened) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;  // makes the entry "p.upd" at the path given
    Expect expect;
  } cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, Expect::kCannotOpen},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       Expect::kCannotOpen},
      {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
       Expect::kCannotOpen},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); },
       Expect::kCannotOpen},
      {"one byte over the limit",
       [](const fs::path& p) {
         write_file(p, "");
         fs::resize_file(p, kMaxPackageBytes + 1);
       },
       Expect::kTooLarge},
      {"package at the limit",
       [](const fs::path& p) { write_file(p, package_of_size(kMaxPackageBytes)); }, Expect::kRead},
      {"link to a package",
       [](const fs::path& p) {
         write_file(p.string() + ".real", testing::kWorkedExample);
         fs::create_symlink(p.string() + ".real", p);
       },
       Expect::kRead},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path path = dir.path() / "p.upd";
    c.make(path);
    const std::string cannot_open = "Cannot open file " + path.string();
    const std::string too_large = PackageTooLarge(path).what();

    const std::optional<std::string> error = load_error(path);
    const ImageCheck image = read_image(path);
    const Catalogue catalogue = build_catalogue(dir.path(), 72);
    switch (c.expect) {
      case Expect::kRead:
        EXPECT_EQ(error, std::nullopt) << c.name;
        EXPECT_EQ(image.blocks, std::vector<Block>{testing::worked_example_block()}) << c.name;
        ASSERT_EQ(catalogue.entries.size(), 1u) << c.name;
        EXPECT_EQ(catalogue.entries[0].version, "1.3") << c.name;
        break;
      case Expect::kCannotOpen:
      case Expect::kTooLarge: {
        const bool large = c.expect == Expect::kTooLarge;
        EXPECT_EQ(error, large ? too_large : cannot_open) << c.name;
        EXPECT_EQ(image.fault, large ? ImageFault::kTooLarge : ImageFault::kCannotOpen) << c.name;
        EXPECT_TRUE(catalogue.entries.empty()) << c.name;
        ASSERT_EQ(catalogue.skipped.size(), 1u) << c.name;
        EXPECT_EQ(catalogue.skipped[0].reason, error.value_or("")) << c.name;
        EXPECT_EQ(skipped_report(catalogue), error.value_or("")) << c.name;
        break;
      }
    }
  }
}

TEST(HostileFiles, TheSizeRefusalStatesTheLimit) {
  EXPECT_EQ(std::string(PackageTooLarge("/d/big.upd").what()),
            "File /d/big.upd is larger than 1 MiB (1048576 bytes), far more than a firmware "
            "package holds");
}

}  // namespace
}  // namespace kolva
