#pragma once
// Sending a package's image to the device: two passes over the file, each
// block tried up to kBlockAttempts times. The window and the command line
// both upload through this one routine.
#include <filesystem>
#include <functional>

#include "comport.h"
#include "package.h"

namespace kolva {

inline constexpr int kBlockAttempts = 10;
inline constexpr int kUploadPasses = 2;

enum class UploadEnding { kSuccess, kBlockFailure, kOpenFailure };

struct UploadEvent {
  enum Kind { kPassStarted, kBlockSent, kBlockRefused } kind;
  int pass = 0;     // 0 or 1
  int block = 0;    // index in the image
  int blocks = 0;   // blocks in the image
  int attempt = 0;  // kBlockRefused: failed attempts at this block so far
};

struct UploadResult {
  UploadEnding ending = UploadEnding::kSuccess;
  ImageCheck refusal;  // kOpenFailure: why the image was not sent
  int pass = 0;        // the pass in which it ended
  int block = -1;      // kBlockFailure: the block that was not acknowledged
};

// Each pass reads the file afresh and checks the whole image before its
// first block goes out. Blocks that went out before a failure stay sent.
UploadResult upload_package(Comport& com, const std::filesystem::path& file,
                            const std::function<void(const UploadEvent&)>& on_event = {});

}  // namespace kolva
