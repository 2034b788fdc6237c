// Firmware against a device at the real line rate: a full two-pass upload of
// a 97-block package as a ratio to its line time, and the catalogue build for
// a directory of 200 such packages.
#include <string>

#include "bench_common.h"
#include "catalogue.h"
#include "firmware_upload.h"
#include "package.h"
#include "package_maker.h"
#include "simulator.h"

using namespace kolva;
using namespace kolva::bench;

int main() {
  constexpr int kBlocks = 97;
  ScratchDir dir;
  dir.write("full.upd", testing::package_text({.blocks = kBlocks}));

  {
    sim::Simulator device({.paced = true});
    Comport com;
    if (com.com_open(device.port(), kLineBaud) == kNoPort) return 1;
    int refused = 0;
    const ImageCheck image = read_image(dir.path() / "full.upd");
    const auto start = std::chrono::steady_clock::now();
    const UploadResult result = upload_image(com, image.blocks, [&](const UploadEvent& e) {
      if (e.kind == UploadEvent::kBlockFailed) ++refused;
    });
    const double ms = ms_since(start);
    if (result.ending != UploadEnding::kSuccess || refused != 0) {
      std::printf("upload failed\n");
      return 1;
    }
    print_ratio("upload, 97 blocks x 2 passes", ms, 2 * kBlocks * kBlockLineMs, 1.03);
  }

  constexpr int kPackages = 200;
  ScratchDir many;
  const std::string text = testing::package_text({.blocks = kBlocks});
  for (int i = 0; i < kPackages; ++i) many.write("pkg" + std::to_string(i) + ".upd", text);
  constexpr int kRounds = 10;
  std::size_t listed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) listed = build_catalogue(many.path(), 'H').entries.size();
  std::printf("catalogue of %d packages of %d blocks: %.2f ms a build (%zu listed)\n", kPackages,
              kBlocks, ms_since(start) / kRounds, listed);
  return 0;
}
