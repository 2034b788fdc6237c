// Files named like packages that are none: every reader refuses them before
// opening them, so a pipe is never waited on and a huge file never loaded.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "catalogue.h"
#include "package.h"
#include "package_maker.h"
#include "package_verdict.h"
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
    // The catalogue names a file as its list does: by its name, not its path.
    const std::string listed_error =
        c.expect == Expect::kTooLarge ? PackageTooLarge("p.upd").what() : "Cannot open file p.upd";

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
        EXPECT_EQ(catalogue.skipped[0].reason, listed_error) << c.name;
        EXPECT_EQ(skipped_report(catalogue), listed_error) << c.name;
        break;
      }
    }
  }
}

// A FIFO renamed over a package while it is being read: every read either
// gets the package or refuses a file that is not one, and none waits for a
// writer that never comes (it would hang here).
TEST(HostileFiles, AFifoRenamedOverAPackageIsNeverWaitedOn) {
  TempDir dir;
  const fs::path path = dir.path() / "p.upd";
  write_file(dir.path() / "real", testing::kWorkedExample);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool fifo = false; !done; fifo = !fifo) {
      // Each time a fresh copy of one or the other takes the name.
      std::error_code ignored;
      if (fifo) {
        ::mkfifo((dir.path() / "next").c_str(), 0600);
      } else {
        fs::copy_file(dir.path() / "real", dir.path() / "next", ignored);
      }
      fs::rename(dir.path() / "next", path, ignored);
    }
  });
  int read = 0;
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    const ImageCheck image = read_image(path);
    if (image.ok()) {
      ++read;
    } else {
      ++refused;
      EXPECT_EQ(image.fault, ImageFault::kCannotOpen);
    }
  }
  done = true;
  swapper.join();
  EXPECT_EQ(read + refused, 2000);
}

// The one verdict on a package before an upload: whatever is wrong with it
// is found before a byte goes to the device, a whole image being the
// device's number of blocks (97 for every device of the table).
TEST(HostileFiles, OnlyAWholeImageForTheDeviceIsSent) {
  using testing::package_text;
  const std::string whole = package_text({});
  // A download stopped part-way: 48 whole blocks and part of the next.
  const std::string cut = testing::cut_after_blocks(whole, 48);
  const struct {
    const char* name;
    std::string text;
    std::optional<std::uint8_t> device;  // judged for this device, or for the package's own
    std::optional<PackageFault> fault;
    std::size_t blocks;
  } cases[] = {
      {"whole image", whole, 'H', std::nullopt, 97},
      {"whole image, no device given", whole, std::nullopt, std::nullopt, 97},
      {"cut short after 48 blocks", cut, 'H', PackageFault::kWrongSize, 48},
      {"cut short, no device given", cut, std::nullopt, PackageFault::kWrongSize, 48},
      {"one block: the worked example", testing::kWorkedExample, 'H', PackageFault::kWrongSize, 1},
      {"one block too many", package_text({.blocks = 98}), 'H', PackageFault::kWrongSize, 98},
      {"far more blocks", package_text({.blocks = 300}), 'H', PackageFault::kWrongSize, 300},
      {"for another device", package_text({.device = 'I'}), 'H', PackageFault::kOtherDevice, 97},
      {"cut short and for another device", package_text({.device = 'I', .blocks = 5}), 'H',
       PackageFault::kWrongSize, 5},
      {"for a device the table does not know", package_text({.device = 'Z'}), 'Z',
       PackageFault::kUnknownSize, 97},
      {"no version line", "t\r\nDevice=72\r\n", 'H', PackageFault::kNoVersionLine, 0},
      {"version not two numbers", package_text({.version = "1"}), 'H', PackageFault::kBadVersion,
       0},
      {"device line not a number", "t\r\nDevice = 72\r\nVersion=1.4\r\n[Hex]\r\n", 'H',
       PackageFault::kNoDeviceCode, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.path() / "p.upd", c.text);
    const PackageVerdict verdict = judge_package(dir.path() / "p.upd", c.device);
    EXPECT_EQ(verdict.fault, c.fault) << c.name;
    EXPECT_EQ(verdict.blocks, c.blocks) << c.name;
    if (verdict.fault == PackageFault::kWrongSize) {
      EXPECT_EQ(verdict.device_blocks, 97u) << c.name;
    }
    // Only a clean verdict, or one for another device that a user may force,
    // carries an image to send.
    const bool sendable = !c.fault || c.fault == PackageFault::kOtherDevice;
    EXPECT_EQ(verdict.image.size(), sendable ? c.blocks : 0u) << c.name;
  }
}

TEST(HostileFiles, TheSizeRefusalStatesTheLimit) {
  EXPECT_EQ(std::string(PackageTooLarge("/d/big.upd").what()),
            "File /d/big.upd is larger than 1 MiB (1048576 bytes), far more than a firmware "
            "package holds");
}

}  // namespace
}  // namespace kolva
