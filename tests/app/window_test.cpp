// Panel and lamp routines, the menus and the about panel.
#include "app_fixture.h"
#include "settings_view.h"

namespace kolva::testing {
namespace {

using WindowTest = AppTest;

TEST_F(WindowTest, BackRequestsFollowThePreviousPanel) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> requests;
    int shown;
    std::uint8_t prev;
  };
  const Case cases[] = {
      {"back at start shows the splash", {PANEL_BACK}, PANEL_SPLASH, PANEL_SPLASH},
      {"settings, about, back",
       {PANEL_SETTINGS, PANEL_ABOUT, PANEL_BACK},
       PANEL_SETTINGS,
       PANEL_ABOUT},
      {"about twice, back", {PANEL_ABOUT, PANEL_ABOUT, PANEL_BACK}, PANEL_ABOUT, PANEL_ABOUT},
      {"back twice returns",
       {PANEL_FIRMWARE, PANEL_SETTINGS, PANEL_BACK, PANEL_BACK},
       PANEL_SETTINGS,
       PANEL_FIRMWARE},
  };
  for (const Case& c : cases) {
    TForm1& f = make_form();
    for (std::uint8_t r : c.requests) f.panel(r);
    EXPECT_EQ(visible_panel(ui()), c.shown) << c.what;
    EXPECT_EQ(ui().cur_panel, c.shown) << c.what;
    EXPECT_EQ(ui().prev_panel, c.prev) << c.what;
  }
}

TEST_F(WindowTest, UnknownPanelChangesNoVisibilityButIsRecorded) {
  TForm1& f = make_form();
  f.panel(PANEL_SETTINGS);
  f.panel(7);
  EXPECT_EQ(visible_panel(ui()), PANEL_SETTINGS);
  EXPECT_EQ(ui().cur_panel, 7);
  EXPECT_EQ(ui().prev_panel, PANEL_SETTINGS);
}

TEST_F(WindowTest, LedLightsOneLampOrNone) {
  TForm1& f = make_form();
  for (std::uint8_t n : {LED_RED, LED_GREEN, LED_YELLOW}) {
    f.LED(n);
    EXPECT_EQ(lit_led(ui()), n);
  }
  for (std::uint8_t n : {3, 4, 255}) {
    f.LED(LED_GREEN);
    f.LED(n);
    EXPECT_FALSE(ui().led_red.visible || ui().led_green.visible || ui().led_yellow.visible) << +n;
  }
}

TEST_F(WindowTest, MenuHandlersAndAbout) {
  TForm1& f = make_form();
  f.FormCreate();
  EXPECT_FALSE(ui().mn_save.enabled);
  EXPECT_FALSE(ui().mn_load.enabled);
  EXPECT_FALSE(ui().mn_melodies.enabled);
  EXPECT_FALSE(ui().N8.enabled);
  EXPECT_TRUE(ui().N1.enabled && ui().N6.enabled && ui().mn_exit.enabled);

  f.mn_settingsClick();
  f.mn_aboutClick();
  EXPECT_EQ(visible_panel(ui()), PANEL_ABOUT);
  f.about_siteClick();
  ASSERT_EQ(host_.urls.size(), 1u);
  EXPECT_EQ(host_.urls[0], ui().about_site.caption);
  EXPECT_EQ(host_.urls[0].rfind("https://", 0), 0u);
  f.bt_ok_aboutClick();
  EXPECT_EQ(visible_panel(ui()), PANEL_SETTINGS);

  f.mn_exitClick();
  EXPECT_TRUE(host_.closed);
  EXPECT_EQ(std::filesystem::exists(ini()), false) << "closing writes nothing";
}

// The model alone decides whether a user's action applies: a control on a
// hidden panel, a greyed item or an item under a greyed menu refuses it.
TEST_F(WindowTest, UserActionsGoThroughTheModelByName) {
  TForm1& f = make_form();
  f.FormCreate();  // splash panel, "Режим" greyed
  struct Step {
    const char* name;
    bool handled;
    int shown;  // the panel shown afterwards
  };
  const Step steps[] = {
      {"bt_ok_about", false, PANEL_SPLASH},  // its panel is hidden
      {"mn_settings", false, PANEL_SPLASH},  // under the greyed "Режим"
      {"mn_save", false, PANEL_SPLASH},      // greyed, and without an action
      {"N4", false, PANEL_SPLASH},           // a separator
      {"no_such_control", false, PANEL_SPLASH},
      {"mn_about", true, PANEL_ABOUT},
      {"about_site", true, PANEL_ABOUT},
      {"bt_ok_about", true, PANEL_SPLASH},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(f.user_clicks(step.name), step.handled) << step.name;
    EXPECT_EQ(visible_panel(ui()), step.shown) << step.name;
  }
  EXPECT_EQ(host_.urls.size(), 1u);
  EXPECT_FALSE(f.user_picks("combo_brake", 1)) << "the settings panel is hidden";
  EXPECT_FALSE(f.user_picks("fw_lst_av_vers", 0)) << "an empty list has no item 0";
  EXPECT_FALSE(f.user_picks("status_lbl", 0)) << "not a list";
}

// Ours, after the design's items in the help menu: the connection report in
// a box, built from what the window's own search met; the window stays as it was.
TEST_F(WindowTest, ConnectionReportTellsWhatTheSearchMet) {
  start_sim({.faults = {.no_echo = true}});
  const std::string missing = (dir_ / "no-such-port").string();
  TForm1& f = make_form({missing, sim().port()});
  f.FormCreate();  // no KVAT.ini: the search runs and finds nothing
  // Ours, after the design's own items: the report, then the language.
  const std::vector<const MenuItem*> menu = ui().menu();
  const MenuItem* report = menu[menu.size() - 2];
  ASSERT_EQ(report->name, "mn_doctor");
  EXPECT_EQ(report->caption, "Проверка подключения…");
  EXPECT_EQ(report->parent, "N6");
  EXPECT_EQ(menu[menu.size() - 3]->name, "mn_about") << "after the design's own items";
  EXPECT_EQ(menu.back()->name, "mn_language");
  EXPECT_EQ(menu.back()->parent, "N6");

  // The report speaks the window's language: English here.
  ASSERT_TRUE(f.user_clicks("mn_language"));
  const FormState before = ui();
  ASSERT_TRUE(f.user_clicks("mn_doctor"));
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0], missing + ": no such port\n" + sim().port() +
                                   ": opens fine; no cable answers on it\n"
                                   "No cable answered on any of the 2 serial ports, and no USB "
                                   "serial adapter is plugged in: plug the cable in and try "
                                   "again.\n");
  EXPECT_TRUE(ui() == before) << "the report changes nothing in the window";
}

TEST_F(WindowTest, ConnectionReportOnAWorkingCable) {
  start_sim();
  TForm1& f = connected_form();
  ASSERT_TRUE(f.user_clicks("mn_language"));  // the report in English
  ASSERT_NE(f.device_code, 0);
  sim().clear_log();
  ASSERT_TRUE(f.user_clicks("mn_doctor"));
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find(sim().port() + ": the cable and a device answer here\n"),
            std::string::npos)
      << host_.messages[0];
  EXPECT_NE(host_.messages[0].find("the connection works."), std::string::npos);
  EXPECT_TRUE(sim().commands().empty()) << "the monitor already knows the device";
}

// Garbled replies are told as such, as `kolva-cli doctor` tells them: to the
// presence check, or only to the reads of the device's code or version.
TEST_F(WindowTest, ConnectionReportTellsGarbledRepliesApartFromNoDevice) {
  struct Case {
    const char* what;
    sim::Faults faults;
    const char* says;
  };
  const Case cases[] = {
      {"every reply garbled",
       {.bad_check = true},
       ": the cable answers here; something behind it replies, but garbled\n"},
      {"the code's read garbled",
       {.garbled_params = {PARAM_DEVICE_CODE}},
       ": the cable answers here; something behind it replies, but garbled\n"},
      {"the version's read garbled",
       {.garbled_params = {PARAM_FW_MAJOR}},
       ": the cable answers here; something behind it replies, but garbled\n"},
      {"no device", {.no_device = true}, ": the cable answers here, but no device does\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_sim({.faults = c.faults});
    TForm1& f = connected_form();
    ASSERT_TRUE(f.user_clicks("mn_language"));  // the report in English
    host_.messages.clear();
    ASSERT_TRUE(f.user_clicks("mn_doctor"));
    ASSERT_EQ(host_.messages.size(), 1u);
    const std::string& report = host_.messages[0];
    EXPECT_NE(report.find(sim().port() + c.says), std::string::npos) << report;
    EXPECT_EQ(report.find("the connection works"), std::string::npos) << report;
  }
}

TEST(FormStateTest, DesignedControls) {
  const FormState s;
  EXPECT_EQ(s.caption, "Zetlin Kolva Prog Tool");
  EXPECT_EQ(s.combo("combo_user_cutoff").items.size(), 126u);
  EXPECT_EQ(s.combo("combo_user_cutoff").items.front(), "5.5");
  EXPECT_EQ(s.combo("combo_user_cutoff").items[44], "9.9");
  EXPECT_EQ(s.combo("combo_user_cutoff").items[45], "10.0");
  EXPECT_EQ(s.combo("combo_user_cutoff").items.back(), "18.0");
  EXPECT_EQ(s.combo("combo_cutoff").items[0], "6-12 NiXX ");
  EXPECT_EQ(s.status_lbl.caption, "Кабель подключен. Ожидаю устройство.");
  EXPECT_FALSE(s.ProgressBar.visible);
  for (const ItemList* combo : s.combos()) EXPECT_EQ(combo->item_index, -1) << combo->name;
  EXPECT_EQ(s.pan_status.geometry, (Geometry{0, 184, 274, 26}));
}

// The settings panel as designed, control by control: built from the settings
// table, it must come out exactly so.
TEST(FormStateTest, SettingsPanelAsDesigned) {
  const FormState s;
  struct Designed {
    const char* name;
    Geometry geometry;
    const char* caption;  // a label's caption, or a list's first item
  };
  const Designed designed[] = {
      {"cutoff_caption", {16, 28, 50, 13}, "Отсечка"},
      {"brake_caption", {16, 68, 46, 13}, "Тормоз"},
      {"timing_caption", {16, 108, 52, 13}, "Тайминг"},
      {"direction_caption", {16, 148, 61, 13}, "Вращение"},
      {"combo_cutoff", {88, 24, 105, 21}, "6-12 NiXX "},
      {"combo_user_cutoff", {200, 24, 57, 21}, "5.5"},
      {"combo_brake", {88, 64, 169, 21}, "Выключен"},
      {"combo_timing", {88, 104, 169, 21}, "7 градусов"},
      {"combo_direction", {88, 144, 169, 21}, "Вперед"},
  };
  for (const Designed& d : designed) {
    const Control* c = s.control(d.name);
    ASSERT_NE(c, nullptr) << d.name;
    EXPECT_EQ(c->geometry, d.geometry) << d.name;
    EXPECT_EQ(c->parent, Parent::kSettings) << d.name;
    const auto labels = s.labels();
    const auto label = std::find_if(labels.begin(), labels.end(),
                                    [&](const Label* l) { return l->name == d.name; });
    if (label != labels.end()) {
      EXPECT_EQ((*label)->caption, d.caption);
      EXPECT_EQ((*label)->weight, FontWeight::kBold) << d.name;
    } else {
      const ItemList& list = s.combo(d.name);
      ASSERT_FALSE(list.items.empty()) << d.name;
      EXPECT_EQ(list.items.front(), d.caption);
      EXPECT_EQ(list.item_index, -1) << d.name;
    }
  }
  EXPECT_EQ(s.combo("combo_cutoff").items,
            (std::vector<std::string>{"6-12 NiXX ", "1-4 LiFePo", "1-4 LiPo", "в вольтах ->"}));
  EXPECT_EQ(s.combo("combo_brake").items,
            (std::vector<std::string>{"Выключен", "Мягкий", "Жесткий"}));
  EXPECT_EQ(s.combo("combo_timing").items,
            (std::vector<std::string>{"7 градусов", "15 градусов", "22 градуса"}));
  EXPECT_EQ(s.combo("combo_direction").items, (std::vector<std::string>{"Вперед", "Назад"}));
  EXPECT_EQ(s.labels().size(), 13u) << "the four captions and the designed labels, no more";
}

// The window's lists follow the settings table: one per row in its order, as
// many items as the device's values, each on the settings panel and inside it.
TEST(FormStateTest, SettingsListsFollowTheTable) {
  const FormState s;
  const auto combos = s.combos();
  ASSERT_EQ(combos.size(), kSettings.size());
  const Geometry& panel = s.pan_settings.geometry;
  for (std::size_t row = 0; row < kSettings.size(); ++row) {
    const SettingInfo& setting = kSettings[row];
    const SettingView& view = kSettingViews[row];
    const ItemList& list = *combos[row];
    EXPECT_EQ(list.name, view.list);
    EXPECT_EQ(list.items.size(), static_cast<std::size_t>(setting.items)) << list.name;
    for (std::size_t i = 0; i < view.item_captions.size(); ++i)
      EXPECT_EQ(list.items[i], text_of_key(view.item_captions[i], Language::kRussian)) << list.name;
    EXPECT_LE(list.geometry.top + list.geometry.height, panel.height) << list.name;
    EXPECT_LE(list.geometry.left + list.geometry.width, panel.width) << list.name;
    const Control* caption = s.control(view.caption_label);
    EXPECT_EQ(caption != nullptr, view.has_own_line()) << list.name;
  }
}

}  // namespace
}  // namespace kolva::testing
