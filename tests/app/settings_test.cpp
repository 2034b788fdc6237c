// The settings panel: each pick is written, read back, and shown as read.
#include "app_fixture.h"
#include "settings_view.h"

namespace kolva::testing {
namespace {

using SettingsTest = AppTest;

// The voltage list follows the cutoff list: it can be used only while item 3 is selected there.
// The test enters that state and leaves it again, so enabling and greying are both checked.
TEST_F(SettingsTest, CutoffInVoltsEnablesTheVoltageList) {
  start_sim({.params = {{1, 0}, {5, 100}}});
  TForm1& f = connected_form();
  EXPECT_FALSE(ui().combo("combo_user_cutoff").enabled);
  // Drops what connecting put in the log, because the comparison below is exact and must see only
  // the pick's own write and read-back.
  sim().clear_log();
  ASSERT_TRUE(f.user_picks("combo_cutoff", 3));
  EXPECT_EQ(commands(), write_setting(1, 3));
  EXPECT_EQ(ui().combo("combo_cutoff").item_index, 3);
  EXPECT_TRUE(ui().combo("combo_user_cutoff").enabled);

  ASSERT_TRUE(f.user_picks("combo_cutoff", 1));
  EXPECT_FALSE(ui().combo("combo_user_cutoff").enabled);
  EXPECT_FALSE(f.user_picks("combo_user_cutoff", 0)) << "a greyed list takes no pick";
}

TEST_F(SettingsTest, VoltagesAreWrittenInTenths) {
  // Cutoff 3 has to be in place before connecting; otherwise the voltage list is greyed and
  // user_picks returns false.
  start_sim({.params = {{1, 3}}});
  TForm1& f = connected_form();
  // The parameter holds ten times the volts shown, so "5.5" goes out as 55. Only the first element
  // names std::pair: the bare braces after it have no type from which the loop could deduce one.
  for (const auto& [item, value] : {std::pair{"5.5", 55}, {"12.0", 120}, {"18.0", 180}}) {
    const auto& items = ui().combo("combo_user_cutoff").items;
    const int index = static_cast<int>(std::find(items.begin(), items.end(), item) - items.begin());
    sim().clear_log();
    ASSERT_TRUE(f.user_picks("combo_user_cutoff", index));
    EXPECT_EQ(commands(), write_setting(5, value));
    EXPECT_EQ(sim().param(PARAM_USER_CUTOFF), value);
    EXPECT_EQ(ui().combo("combo_user_cutoff").item_index, index);
  }
}

TEST_F(SettingsTest, ShowsWhatTheDeviceReadsBack) {
  sim::Options options;
  options.params = {{2, 1}, {3, 0}};
  options.faults.read_only_params = {2};
  start_sim(options);
  TForm1& f = connected_form();
  ASSERT_TRUE(f.user_picks("combo_brake", 2));
  // The pick was item 2, but the list goes back to 1 because it follows the read-back and not the
  // pick.
  EXPECT_EQ(ui().combo("combo_brake").item_index, 1) << "the device kept its value";

  sim().set_param(PARAM_TIMING, 7);  // a value the device should not hold
  ASSERT_TRUE(f.user_picks("combo_timing", 1));
  EXPECT_EQ(ui().combo("combo_timing").item_index, 1);
}

TEST_F(SettingsTest, ValuesWithoutAnItemOrFailedReadsSelectNothing) {
  sim::Options options;
  // 181 is one above the 180 that "18.0" stands for. Parameter 3 is different: its read goes
  // unanswered, so its -1 comes from the failure and not from the value.
  options.params = {{1, 4}, {2, 3}, {3, 0}, {4, 2}, {5, 181}};
  options.faults.silent_params = {3};
  start_sim(options);
  connected_form();
  EXPECT_EQ(ui().combo("combo_cutoff").item_index, -1);
  EXPECT_EQ(ui().combo("combo_brake").item_index, -1);
  EXPECT_EQ(ui().combo("combo_timing").item_index, -1) << "a failed read is not the first item";
  EXPECT_EQ(ui().combo("combo_direction").item_index, -1);
  EXPECT_EQ(ui().combo("combo_user_cutoff").item_index, -1);
  EXPECT_FALSE(ui().combo("combo_user_cutoff").enabled);
}

TEST_F(SettingsTest, FailedReadBackSelectsNothingButTrueZeroSelectsFirst) {
  sim::Options options;
  options.params = {{4, 1}};
  start_sim(options);
  TForm1& f = connected_form();
  // The device held 1 before, so item 0 can only come from a read-back of 0 taken as a real value.
  ASSERT_TRUE(f.user_picks("combo_direction", 0));
  EXPECT_EQ(ui().combo("combo_direction").item_index, 0);
  options.faults.silent_params = {4};
  sim().set_faults(options.faults);
  // The pick still counts as taken when the read-back fails; only the selection is lost.
  ASSERT_TRUE(f.user_picks("combo_direction", 1));
  EXPECT_EQ(ui().combo("combo_direction").item_index, -1);
}

TEST_F(SettingsTest, ReadSettingsShowsUserCutoffAndNeverWrites) {
  start_sim({.params = {{1, 3}, {5, 74}}});
  connected_form();
  EXPECT_EQ(ui().combo("combo_cutoff").item_index, 3);
  // Compares the selected item's text, since 74 tenths must read as "7.4" wherever that item
  // stands in the list.
  EXPECT_EQ(ui().combo("combo_user_cutoff")
                .items[static_cast<std::size_t>(ui().combo("combo_user_cutoff").item_index)],
            "7.4");
  EXPECT_TRUE(ui().combo("combo_user_cutoff").enabled);
  for (const std::string& c : commands()) EXPECT_NE(c[0], 'W') << c;
}

// Every list writes its own parameter, item index plus the row's offset, and
// shows what it reads back: the lowest and the highest item of each.
TEST_F(SettingsTest, EveryListWritesItsParameter) {
  start_sim({.params = {{PARAM_CUTOFF, kCutoffInVolts}}});
  TForm1& f = connected_form();
  for (std::size_t row = 0; row < kSettings.size(); ++row) {
    const SettingInfo& setting = kSettings[row];
    // Both tables are indexed by the same row, so their orders must agree.
    const std::string_view list = kSettingViews[row].list;
    // The highest item comes last, which leaves the cutoff list at item 3 and so keeps the voltage
    // list enabled for its own row.
    for (const int index : {0, setting.items - 1}) {
      const std::string id = std::to_string(setting.param);
      const std::string value = std::to_string(index + setting.offset);
      sim().clear_log();
      ASSERT_TRUE(f.user_picks(list, index)) << list;
      EXPECT_EQ(commands(), (std::vector<std::string>{"W" + id + "=" + value, "R" + id}));
      EXPECT_EQ(ui().combo(list).item_index, index) << list;
    }
  }
}

}  // namespace
}  // namespace kolva::testing
