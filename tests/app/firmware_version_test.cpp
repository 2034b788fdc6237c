// The firmware version as the tool reads it from a device and from its own
// records: which texts it takes, how versions order, and how far a read of
// the two parameters goes when one is not answered.
#include <gtest/gtest.h>

#include "firmware_version.h"
#include "link_helpers.h"

namespace kolva::testing {
namespace {

TEST(FirmwareVersionText, TakesOnlyWhatTextWrites) {
  struct Case {
    const char* text;
    std::optional<FirmwareVersion> version;
  };
  const Case cases[] = {
      {"1.4", FirmwareVersion{1, 4}},
      {"0.0", FirmwareVersion{0, 0}},
      {"255.255", FirmwareVersion{255, 255}},
      {"256.0", std::nullopt},
      {"1", std::nullopt},
      {"1.", std::nullopt},
      {".4", std::nullopt},
      {"1.4.2", std::nullopt},
      {"$1.4", std::nullopt},
      {" 1.4", std::nullopt},
      {"-1.4", std::nullopt},
      {"1.4 ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirmwareVersion::parse(c.text), c.version) << c.text;
    if (c.version) {
      EXPECT_EQ(c.version->text(), c.text);
    }
  }
  EXPECT_LT((FirmwareVersion{1, 9}), (FirmwareVersion{1, 10})) << "parts compare as numbers";
  EXPECT_LT((FirmwareVersion{1, 255}), (FirmwareVersion{2, 0}));
}

using FirmwareVersionRead = ScriptedCableTest;

TEST_F(FirmwareVersionRead, AMajorNotAnsweredEndsTheReadOnlyWhenAskedTo) {
  for (const ReadFault on_fault : {ReadFault::kStop, ReadFault::kGoOn}) {
    line.clear_records();
    line.reply.clear();
    const Reply seven = value_reply(7);
    line.answers = {{kSilence}, {seven.begin(), seven.end()}};
    const kolva::FirmwareVersionRead read = read_firmware_version(com, on_fault);
    const bool stops = on_fault == ReadFault::kStop;
    EXPECT_EQ(line.written.size() / kCommandFrameSize, stops ? 1u : 2u);
    EXPECT_FALSE(read.answered());
    EXPECT_EQ(read.outcome(), Outcome::kNoAnswer);
    EXPECT_EQ(read.version(), (FirmwareVersion{0, stops ? std::uint8_t{0} : std::uint8_t{7}}));
  }
}

}  // namespace
}  // namespace kolva::testing
