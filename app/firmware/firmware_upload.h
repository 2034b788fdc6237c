#pragma once
// Sending a checked image to the device: two passes, each block tried up to
// kBlockAttempts times. The window and the command line both upload through
// this one routine, with the image they read and checked once beforehand, so
// that both passes send exactly the same bytes whatever happens to the file.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "comport.h"
#include "protocol.h"

namespace kolva {

inline constexpr int kBlockAttempts = 10;
inline constexpr int kUploadPasses = 2;

enum class UploadEnding {
  kSuccess,       // every block acknowledged, in both passes
  kBlockFailure,  // a block failed kBlockAttempts times, or the cable went
  kStopped,       // the caller asked to stop; the last frame went out whole
};

struct UploadEvent {
  enum Kind { kPassStarted, kBlockSent, kBlockFailed } kind;  // kBlockFailed: one attempt
  int pass = 0;                                               // 0 or 1
  int block = 0;                                              // index in the image
  int blocks = 0;                                             // blocks in the image
  int attempt = 0;                   // kBlockFailed: failed attempts at this block so far
  Outcome outcome = Outcome::kDone;  // kBlockFailed: how that attempt failed
};

struct UploadResult {
  UploadEnding ending = UploadEnding::kSuccess;
  int pass = 0;    // the pass in which it ended
  int block = -1;  // kBlockFailure, kStopped: the block not acknowledged
  // kBlockFailure: how the last attempt at that block failed. A port that has
  // gone ends the upload at once, without the attempts that are left.
  Outcome outcome = Outcome::kDone;
  // kBlockFailure: how the attempts at that block failed, by kind.
  int refused = 0;
  int not_answered = 0;
  int garbled = 0;
};

// How one failed attempt at a block went, in the command line's words:
// "refused", "not answered", ...
const char* failed_attempt_text(Outcome outcome);
// How the attempts at the failed block went, by kind: "refused 3 times, not
// answered 7 times".
std::string failed_attempts_text(const UploadResult& result);
// Where the upload ended: "block 3 of pass 1".
std::string block_place(const UploadResult& result);
// Why an upload ended at a block that failed every attempt, in the command
// line's and the station's words: "block 3 of pass 1 was refused 30 times
// in a row", "... failed 30 times in a row (refused 2 times, not answered 28
// times)", or "<device> stopped answering at block 3 of pass 1 (not answered
// 30 times)", where `count_attempts` puts "30 attempts in a row: " before
// the kinds.
std::string block_failure_text(const UploadResult& result, std::string_view device,
                               bool count_attempts);

// Blocks that went out before a failure stay sent.
UploadResult upload_image(Comport& com, std::span<const Block> image,
                          const std::function<void(const UploadEvent&)>& on_event = {});

}  // namespace kolva
