// Moving settings on a scripted line: what a comparison and a write report
// say when every value matches, one differs, the device keeps another value,
// a read goes unanswered part-way, or a stop or a gone port ends the writes.
#include <gtest/gtest.h>

#include "link_helpers.h"
#include "settings_transfer.h"

namespace kolva::testing {
namespace {

using SettingsTransfer = ScriptedCableTest;

// These point into kSettings itself because the reports name a setting by its address and the
// checks compare pointers; a copied row would never match. If the table is reordered, these
// indexes must follow.
const SettingInfo* const kBrake = &kSettings[1];
const SettingInfo* const kTiming = &kSettings[2];
const SettingInfo* const kDirection = &kSettings[3];

// What the device answers to one command.
enum class Answer { kValue0, kValue1, kValue2, kAck, kSilent };

// The device's answers to the next commands, one each.
void play(PortScript& line, std::initializer_list<Answer> answers) {
  for (const Answer a : answers) {
    switch (a) {
      case Answer::kValue0:
      case Answer::kValue1:
      case Answer::kValue2: {
        // The enumerator's own number is the value sent: kValue0 to kValue2 are 0 to 2 only
        // because they stand first and in order. A new answer kind has to go after them.
        const Reply reply = value_reply(static_cast<std::uint8_t>(static_cast<int>(a)));
        line.answers.push_back({reply.begin(), reply.end()});
        break;
      }
      case Answer::kAck:
        line.answers.push_back({kAckReply.begin(), kAckReply.end()});
        break;
      case Answer::kSilent:
        // The first reply byte does not come, and the exchange ends there.
        line.answers.push_back({kSilence});
        break;
    }
  }
}

// A case of its own: what earlier cases recorded or left unanswered is gone.
void play_afresh(PortScript& line, std::initializer_list<Answer> answers) {
  // frames_sent counts everything recorded on the line, so without this each case would also count
  // the frames of the cases before it.
  line.clear_records();
  line.reply.clear();
  line.answers.clear();
  play(line, answers);
}

std::size_t frames_sent(const PortScript& line) {
  // Command frames have one fixed length, so bytes divided by that length gives commands. The
  // division rounds down, which means a frame sent only in part is not counted.
  return line.written.size() / kCommandFrameSize;
}

TEST_F(SettingsTransfer, ComparisonReportsWhatDiffersAndWhatWasRead) {
  using A = Answer;
  struct Difference {
    const SettingInfo* setting;
    // Empty when the read went unanswered. Such a setting still counts as a difference, because it
    // is not known to hold the wanted value.
    std::optional<std::uint8_t> now;
  };
  struct Case {
    const char* what;
    ReadFault on_fault;
    std::initializer_list<Answer> device;
    // Counts the reads that were tried, the unanswered one included: with kStop and silence at the
    // second setting it is 2, not 1.
    std::size_t reads;
    const SettingInfo* fault;
    std::vector<Difference> differences;
  };
  // Wanted: brake 1, timing 1, direction 1.
  const Case cases[] = {
      {"all equal", ReadFault::kStop, {A::kValue1, A::kValue1, A::kValue1}, 3, nullptr, {}},
      {"one differs",
       ReadFault::kStop,
       {A::kValue1, A::kValue2, A::kValue1},
       3,
       nullptr,
       {{kTiming, 2}}},
      {"a read unanswered, the rest read",
       ReadFault::kGoOn,
       {A::kValue0, A::kSilent, A::kValue1},
       3,
       kTiming,
       {{kBrake, 0}, {kTiming, std::nullopt}}},
      {"a read unanswered ends the reads",
       ReadFault::kStop,
       {A::kValue1, A::kSilent, A::kValue0},
       2,
       kTiming,
       {{kTiming, std::nullopt}}},
  };
  // The scripted answers carry no setting name, so this order decides which answer belongs to
  // which setting.
  const std::vector<SettingValue> wanted = {{kBrake, 1}, {kTiming, 1}, {kDirection, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play_afresh(line, c.device);
    // In the last case direction is never read. Its scripted 0 stays unused and it is missing from
    // the differences, although 1 was wanted: only settings whose read was tried are reported.
    const SettingsComparison r = compare_settings(com, wanted, c.on_fault);
    EXPECT_EQ(frames_sent(line), c.reads) << "reads sent";
    EXPECT_EQ(r.now.reads.size(), c.reads);
    EXPECT_EQ(r.now.fault() ? r.now.fault()->setting : nullptr, c.fault);
    // Must be an ASSERT, since the loop below indexes both lists up to the expected size.
    ASSERT_EQ(r.differences.size(), c.differences.size());
    for (std::size_t i = 0; i < c.differences.size(); ++i) {
      EXPECT_EQ(r.differences[i].setting, c.differences[i].setting) << i;
      EXPECT_EQ(r.differences[i].now, c.differences[i].now) << i;
      EXPECT_EQ(r.differences[i].wanted, 1) << i;
    }
  }
}

TEST_F(SettingsTransfer, WriteReportSaysWhatWasWrittenAndWhatTheDeviceKept) {
  using A = Answer;
  struct Case {
    const char* what;
    std::initializer_list<Answer> device;
    int stop_before_setting;  // the rules' stop answers true from this setting on; -1 never
    bool end_when_cut_off;
    // Each setting that is written takes two frames, the write and its read-back, so two settings
    // make 4 and a stop after the first leaves 2.
    std::size_t frames;
    std::size_t writes;
    std::vector<const SettingInfo*> not_written;
    bool cut_off;
    // An unanswered read-back counts as not kept, just like a different value; nullptr means that
    // no written setting differs.
    const SettingInfo* first_not_kept;
  };
  // Asked: brake 1, then timing 2.
  const Case cases[] = {
      {"both kept",
       {A::kAck, A::kValue1, A::kAck, A::kValue2},
       -1,
       false,
       4,
       2,
       {},
       false,
       nullptr},
      {"the device kept another value",
       {A::kAck, A::kValue0, A::kAck, A::kValue2},
       -1,
       false,
       4,
       2,
       {},
       false,
       kBrake},
      {"a read-back unanswered",
       {A::kAck, A::kValue1, A::kAck, A::kSilent},
       -1,
       false,
       4,
       2,
       {},
       false,
       kTiming},
      {"stopped before the second",
       {A::kAck, A::kValue1},
       1,
       false,
       2,
       1,
       {kTiming},
       false,
       nullptr},
      {"stopped before the first", {}, 0, false, 0, 0, {kBrake, kTiming}, false, nullptr},
  };
  const std::vector<SettingValue> asked = {{kBrake, 1}, {kTiming, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    play_afresh(line, c.device);
    // Counts the settings done so far. on_written raises it and stop looks at it: with
    // stop_before_setting 1, stop is false at 0, brake is written, the count becomes 1, and stop
    // then ends the run before timing.
    int setting = 0;
    SettingsWriteRules rules;
    rules.end_when_cut_off = c.end_when_cut_off;
    rules.stop = [&] { return c.stop_before_setting >= 0 && setting >= c.stop_before_setting; };
    rules.on_written = [&](const SettingWrite&) { ++setting; };
    const SettingsWriteReport r = write_settings(com, asked, rules);
    EXPECT_EQ(frames_sent(line), c.frames);
    EXPECT_EQ(r.writes.size(), c.writes);
    EXPECT_EQ(r.not_written, c.not_written);
    // Holds for this table because a stop is the only thing here that leaves settings unwritten. A
    // cut-off run leaves some as well without being stopped, so such a case could not use this
    // check.
    EXPECT_EQ(r.stopped, !c.not_written.empty());
    EXPECT_EQ(r.cut_off, c.cut_off);
    EXPECT_EQ(r.first_not_kept() ? r.first_not_kept()->setting : nullptr, c.first_not_kept);
  }
}

TEST_F(SettingsTransfer, AnUnacknowledgedWriteFollowedByAStopIsNotWritten) {
  // The write of brake gets no answer, but its read-back does and gives 0.
  play(line, {Answer::kSilent, Answer::kValue0});
  bool signalled = false;
  SettingsWriteRules rules;
  rules.stop = [&] { return signalled; };
  rules.on_written = [&](const SettingWrite&) { signalled = true; };
  const std::vector<SettingValue> asked = {{kBrake, 1}, {kTiming, 2}};
  const SettingsWriteReport r = write_settings(com, asked, rules);
  ASSERT_EQ(r.writes.size(), 1u);
  EXPECT_FALSE(r.writes[0].acknowledged());
  EXPECT_EQ(r.writes[0].read_back.value_or_none(), std::optional<std::uint8_t>(0));
  // The two are listed for different reasons: brake was sent but never acknowledged, timing was
  // not sent because the stop came first. The attempt on brake still appears in writes.
  EXPECT_EQ(r.not_written, (std::vector<const SettingInfo*>{kBrake, kTiming}));
  EXPECT_EQ(r.first_not_kept(), nullptr) << "a setting not written is not a difference";
}

TEST_F(SettingsTransfer, ACutOffWriteEndsTheWritesWithoutItsReadBack) {
  play(line, {Answer::kAck, Answer::kValue1});
  int writes_seen = 0;
  // This stop is set on the port and not in the rules, so it cancels the exchange itself. That is
  // why the report says cut_off and not stopped.
  com.set_stop_request([&] { return writes_seen >= 1; });
  SettingsWriteRules rules;
  rules.end_when_cut_off = true;
  rules.on_written = [&](const SettingWrite&) { ++writes_seen; };
  const std::vector<SettingValue> asked = {{kBrake, 1}, {kTiming, 2}, {kDirection, 1}};
  const SettingsWriteReport r = write_settings(com, asked, rules);
  EXPECT_EQ(frames_sent(line), 2u) << "the first write and its read-back only";
  // The second entry is timing, cancelled before any frame went out; direction was not even tried
  // and has no entry. The read-back of timing is marked cancelled too, without being sent.
  ASSERT_EQ(r.writes.size(), 2u);
  EXPECT_TRUE(r.cut_off);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.writes[1].write, Outcome::kCancelled);
  EXPECT_EQ(r.writes[1].read_back.outcome, Outcome::kCancelled);
  EXPECT_TRUE(r.writes[0].kept());
}

}  // namespace
}  // namespace kolva::testing
