/*
 * Sends an image block by block, pass after pass, trying a failed block again up to a limit, and
 * puts the outcome into words. upload_image reports its progress through the callback and fills an
 * UploadResult; the text functions then work from that result alone and do not touch the port.
 */
#include "firmware_upload.h"

namespace kolva {

UploadResult upload_image(Comport& com, std::span<const Block> image,
                          const std::function<void(const UploadEvent&)>& on_event) {
  const auto tell = [&](const UploadEvent& e) {
    if (on_event) on_event(e);
  };
  const int blocks = static_cast<int>(image.size());
  // The ending starts as success and changes only where a block fails or the caller stops, so an
  // empty image also ends as a success.
  UploadResult result;
  for (int pass = 0; pass < kUploadPasses; ++pass) {
    result.pass = pass;
    tell({UploadEvent::kPassStarted, pass, 0, blocks});
    for (int k = 0; k < blocks; ++k) {
      Outcome outcome = Outcome::kNoAnswer;
      // Counting starts afresh for each block, so after a failure the counts describe the failed
      // block and not earlier ones that got through on a later attempt.
      result.refused = result.not_answered = result.garbled = 0;
      for (int attempt = 1; attempt <= kBlockAttempts; ++attempt) {
        outcome = com.com_send_block_checked(image[static_cast<std::size_t>(k)]);
        // A cancelled attempt leaves before the counters and the event, so a stop is never
        // reported as a failed attempt.
        if (outcome == Outcome::kDone || outcome == Outcome::kCancelled) break;
        if (outcome == Outcome::kRefused) ++result.refused;
        if (outcome == Outcome::kNoAnswer) ++result.not_answered;
        if (outcome == Outcome::kGarbled) ++result.garbled;
        tell({UploadEvent::kBlockFailed, pass, k, blocks, attempt, outcome});
        // Trying again cannot bring a port back.
        if (outcome == Outcome::kPortGone) break;
      }
      if (outcome != Outcome::kDone) {
        result.ending =
            outcome == Outcome::kCancelled ? UploadEnding::kStopped : UploadEnding::kBlockFailure;
        result.block = k;
        result.outcome = outcome;
        return result;
      }
      tell({UploadEvent::kBlockSent, pass, k, blocks});
    }
  }
  return result;
}

const char* failed_attempt_text(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRefused:
      return "refused";
    case Outcome::kGarbled:
      return "answered with a garbled reply";
    case Outcome::kPortGone:
      return "lost: the cable went away";
    // upload_image sends no failure event for the last two; they are listed so that the switch
    // covers them without a default.
    case Outcome::kNoAnswer:
    case Outcome::kDone:
    case Outcome::kCancelled:
      break;
  }
  return "not answered";
}

std::string failed_attempts_text(const UploadResult& result) {
  // A count of 0 gives an empty part, which the loop below drops: 0 refused, 1 not answered and 2
  // garbled read "not answered 1 time, answered with a garbled reply 2 times".
  const auto times = [](int n, const char* what) -> std::string {
    return n == 0 ? ""
                  : std::string(what) + " " + std::to_string(n) + (n == 1 ? " time" : " times");
  };
  std::string kinds;
  for (const std::string& part :
       {times(result.refused, "refused"), times(result.not_answered, "not answered"),
        times(result.garbled, "answered with a garbled reply")})
    if (!part.empty()) kinds += (kinds.empty() ? "" : ", ") + part;
  return kinds;
}

// Both are counted from 0 in the result and from 1 in the text: block 2 of pass 0 reads "block 3
// of pass 1".
std::string block_place(const UploadResult& result) {
  return "block " + std::to_string(result.block + 1) + " of pass " +
         std::to_string(result.pass + 1);
}

// A device that refused the block answers, and said no; one that never did
// has stopped answering (or its replies are lost on the line).
std::string block_failure_text(const UploadResult& result, std::string_view device,
                               bool count_attempts) {
  const std::string place = block_place(result);
  const std::string in_a_row = std::to_string(kBlockAttempts) + " times in a row";
  const std::string kinds = failed_attempts_text(result);
  if (result.refused == kBlockAttempts) return place + " was refused " + in_a_row;
  // Some refusals among other failures: 2 refused and 8 not answered fill the 10 attempts, and the
  // kinds are spelled out.
  if (result.refused > 0) return place + " failed " + in_a_row + " (" + kinds + ")";
  const std::string counted =
      count_attempts ? std::to_string(kBlockAttempts) + " attempts in a row: " : "";
  return std::string(device) + " stopped answering at " + place + " (" + counted + kinds + ")";
}

}  // namespace kolva
