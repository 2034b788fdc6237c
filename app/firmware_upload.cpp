/*
 * Works through passes, blocks and attempts in nested loops, telling on_event as it goes, and
 * returns at the first image refused or block given up; reaching the end leaves the ending at its
 * default, kSuccess.
 */
#include "firmware_upload.h"

namespace kolva {

UploadResult upload_package(Comport& com, const std::filesystem::path& file,
                            const std::function<void(const UploadEvent&)>& on_event) {
  const auto tell = [&](const UploadEvent& e) {
    if (on_event) on_event(e);
  };
  UploadResult result;
  for (int pass = 0; pass < kUploadPasses; ++pass) {
    result.pass = pass;
    ImageCheck image = read_image(file);
    if (!image.ok()) {
      result.ending = UploadEnding::kOpenFailure;
      result.refusal = std::move(image);
      return result;
    }
    const int blocks = static_cast<int>(image.blocks.size());
    tell({UploadEvent::kPassStarted, pass, 0, blocks, 0});
    for (int k = 0; k < blocks; ++k) {
      bool acknowledged = false;
      // Stops at the first acknowledgement. A block refused three times and then taken gives
      // kBlockRefused with attempts 1, 2 and 3, then one kBlockSent.
      for (int attempt = 0; attempt < kBlockAttempts && !acknowledged; ++attempt) {
        acknowledged = com.com_send_block(image.blocks[static_cast<std::size_t>(k)]);
        if (!acknowledged) tell({UploadEvent::kBlockRefused, pass, k, blocks, attempt + 1});
      }
      if (!acknowledged) {
        result.ending = UploadEnding::kBlockFailure;
        result.block = k;
        return result;
      }
      tell({UploadEvent::kBlockSent, pass, k, blocks, 0});
    }
  }
  return result;
}

}  // namespace kolva
