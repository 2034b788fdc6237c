// The upload routine's account of a block that failed: how many of its
// attempts the device refused, left unanswered or answered garbled, which
// decides how the failure is reported.
#include <gtest/gtest.h>

#include "firmware_upload.h"
#include "link_helpers.h"
#include "package_maker.h"

namespace kolva::testing {
namespace {

using ImageUpload = ScriptedCableTest;

TEST_F(ImageUpload, AFailedBlockCountsItsAttemptsByKind) {
  // Block 1 is acknowledged; block 2 is refused three times, answered
  // garbled twice, then never answered again.
  line.answers.push_back({0x4D, 0x4F, 0x9C});
  for (int i = 0; i < 3; ++i) line.answers.push_back({0x4D, 0x21, 0x6E});
  for (int i = 0; i < 2; ++i) line.answers.push_back({0x4D, 0x00});
  const std::vector<Block> image = test_image(2);
  const UploadResult r = upload_image(com, image);
  EXPECT_EQ(r.ending, UploadEnding::kBlockFailure);
  EXPECT_EQ(r.pass, 0);
  EXPECT_EQ(r.block, 1);
  EXPECT_EQ(r.refused, 3);
  EXPECT_EQ(r.garbled, 2);
  EXPECT_EQ(r.not_answered, kBlockAttempts - 5);
  EXPECT_EQ(r.outcome, Outcome::kNoAnswer) << "the last attempt";
}

TEST_F(ImageUpload, AGonePortEndsTheBlockAtItsFirstAttempt) {
  line.gone = true;
  int attempts = 0;
  const std::vector<Block> image = test_image(1);
  const UploadResult r = upload_image(com, image, [&](const UploadEvent& e) {
    if (e.kind == UploadEvent::kBlockFailed) ++attempts;
  });
  EXPECT_EQ(r.ending, UploadEnding::kBlockFailure);
  EXPECT_EQ(r.outcome, Outcome::kPortGone);
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace kolva::testing
