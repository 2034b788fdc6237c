// The 500 ms device monitor: what each tick sends and shows.
#include <set>

#include "app_fixture.h"

namespace kolva::testing {
namespace {

using MonitorTest = AppTest;

const std::vector<std::string> kIdentifyingTick = {"S",   "R64", "R65", "R66", "R65", "R66", "R69",
                                                   "R70", "R71", "R1",  "R2",  "R3",  "R4",  "R5"};
const Commands kIdleTick = kIdentify;

TEST_F(MonitorTest, IdentifiesOnceThenIdlesWithFourCommands) {
  start_sim({.device_code = 'I', .version = {2, 1}, .params = {{1, 2}, {2, 1}, {3, 2}, {4, 1}}});
  TForm1& f = connected_form();
  EXPECT_EQ(commands(), kIdentifyingTick);
  EXPECT_EQ(ui().status_lbl.caption, "Подключен: Zetlin Kolva 40");
  EXPECT_EQ(ui().fw_device_descript.caption, "Zetlin Kolva 40");
  EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "2.1");
  EXPECT_EQ(lit_led(ui()), LED_GREEN);
  EXPECT_EQ(visible_panel(ui()), PANEL_SETTINGS);
  EXPECT_TRUE(ui().N8.enabled && ui().mn_settings.enabled);
  EXPECT_EQ(f.fw_block_count, 97);
  EXPECT_EQ(ui().combo("combo_cutoff").item_index, 2);
  EXPECT_EQ(ui().combo("combo_brake").item_index, 1);
  EXPECT_EQ(ui().combo("combo_timing").item_index, 2);
  EXPECT_EQ(ui().combo("combo_direction").item_index, 1);

  // The user moves to another panel; idle ticks leave the screen alone.
  f.mn_aboutClick();
  const FormState before = ui();
  sim().clear_log();
  f.TimerMyTimer();
  f.TimerMyTimer();
  std::vector<std::string> two_idle = kIdleTick;
  two_idle.insert(two_idle.end(), kIdleTick.begin(), kIdleTick.end());
  EXPECT_EQ(commands(), two_idle);
  EXPECT_TRUE(ui() == before);
}

TEST_F(MonitorTest, CableHangUpAndReturn) {
  start_sim();
  TForm1& f = connected_form();
  f.mn_aboutClick();
  sim().hang_up();
  sim().clear_log();
  f.TimerMyTimer();
  EXPECT_EQ(ui().status_lbl.caption, "USB-cable не подключен");
  EXPECT_EQ(lit_led(ui()), LED_RED);
  EXPECT_EQ(visible_panel(ui()), PANEL_SPLASH);
  EXPECT_EQ(f.device_code, 0);
  EXPECT_TRUE(ui().N8.enabled) << "the menus keep what they showed";
  EXPECT_EQ(ui().fw_device_descript.caption, "Zetlin Kolva 20");

  // The cable comes back on another port, recorded by hand.
  sim::Simulator& back = start_sim();
  record_port(back.port());
  f.TimerMyTimer();
  EXPECT_EQ(ui().status_lbl.caption, "USB-cable подключен");
  EXPECT_EQ(lit_led(ui()), LED_YELLOW);
  EXPECT_TRUE(back.commands().empty()) << "a reopened port is asked on the next tick only";
  f.TimerMyTimer();
  EXPECT_EQ(back.commands(), kIdentifyingTick);
  EXPECT_EQ(lit_led(ui()), LED_GREEN);
}

TEST_F(MonitorTest, NoDeviceBehindTheCable) {
  start_sim();
  TForm1& f = connected_form();
  f.mn_fw_loadClick();
  sim().set_faults({.no_device = true});
  f.TimerMyTimer();
  EXPECT_EQ(ui().status_lbl.caption, "USB-cable подключен");
  EXPECT_EQ(lit_led(ui()), LED_YELLOW);
  EXPECT_EQ(visible_panel(ui()), PANEL_SPLASH);
  EXPECT_FALSE(ui().N8.enabled);
  EXPECT_FALSE(ui().fw_but_upd.enabled);
  EXPECT_TRUE(ui().fw_lst_av_vers.items.empty());
  EXPECT_EQ(ui().fw_device_descript.caption, "-");
  EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "-");
  EXPECT_EQ(f.device_code, 0);
  EXPECT_EQ(ui().combo("combo_brake").item_index, 0) << "the settings lists keep their values";
}

TEST_F(MonitorTest, DeviceTableAndPanelChoice) {
  struct Case {
    std::uint8_t code;
    sim::VersionPair version;
    std::string description;
    int panel;
    bool settings_item;
    std::uint8_t block_count;
  };
  const Case cases[] = {
      {'G', {1, 10}, "Kolva ESC", PANEL_SETTINGS, true, 97},
      {'J', {1, 1}, "Zetlin Kolva 70", PANEL_SETTINGS, true, 97},
      {'F', {3, 2}, "Kolva Prog Card", PANEL_FIRMWARE, false, 97},
      {'H', {0, 0}, "Zetlin Kolva 20", PANEL_FIRMWARE, false, 97},
      {'Z', {1, 0}, "Unsupported Device", PANEL_SETTINGS, true, 0},
  };
  for (const Case& c : cases) {
    start_sim({.device_code = c.code, .version = c.version});
    TForm1& f = connected_form();
    EXPECT_EQ(ui().fw_device_descript.caption, c.description) << c.code;
    EXPECT_EQ(ui().status_lbl.caption, "Подключен: " + c.description) << c.code;
    EXPECT_EQ(visible_panel(ui()), c.panel) << c.code;
    EXPECT_EQ(ui().mn_settings.enabled, c.settings_item) << c.code;
    EXPECT_EQ(f.fw_block_count, c.block_count) << c.code;
    EXPECT_EQ(ui().fw_lbl_cur_ver.caption,
              std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
    form_.reset();
  }
}

TEST_F(MonitorTest, CodeZeroIsIdentifiedOnEveryTick) {
  start_sim({.device_code = 0});
  TForm1& f = connected_form();
  sim().clear_log();
  f.TimerMyTimer();
  EXPECT_EQ(commands(), kIdentifyingTick);
  EXPECT_EQ(ui().fw_device_descript.caption, "Unsupported Device");
}

TEST_F(MonitorTest, NewFirmwareVersionIsIdentifiedAgain) {
  start_sim();
  TForm1& f = connected_form();
  sim().set_param(PARAM_FW_MINOR, 4);
  sim().clear_log();
  f.TimerMyTimer();
  EXPECT_EQ(commands(), kIdentifyingTick);
  EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "1.4");
}

// A version that did not answer is unknown, not 0.0; a failed read still
// counts as 0 for the panel, so a device without firmware can be recovered.
TEST_F(MonitorTest, AVersionThatDidNotAnswerIsShownAsUnknown) {
  struct Case {
    std::set<std::uint8_t> silent;
    int panel;
  };
  const Case cases[] = {
      {{PARAM_FW_MAJOR, PARAM_FW_MINOR}, PANEL_FIRMWARE},
      {{PARAM_FW_MINOR}, PANEL_SETTINGS},
  };
  for (const Case& c : cases) {
    start_sim({.faults = {.silent_params = c.silent}});
    TForm1& f = connected_form();
    EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "?") << c.panel;
    EXPECT_EQ(visible_panel(ui()), c.panel);

    sim().set_faults({});
    f.TimerMyTimer();
    EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "1.3") << "shown once it answers";
    form_.reset();
  }
}

}  // namespace
}  // namespace kolva::testing
