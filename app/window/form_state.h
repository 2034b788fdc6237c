#pragma once
// Everything the main window shows, as designed at creation. A FormState is a
// value: the GUI draws a copy of it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls.h"
#include "texts.h"

namespace kolva {

inline const std::string kAppTitle = "Zetlin Kolva Prog Tool";
// The firmware version label when the device did not answer the reads.
inline const std::string kUnknownVersion = "?";
inline constexpr int kClientWidth = 271;
inline constexpr int kClientHeight = 210;
// Where the client area (below the menu bar) stands on the screen at start.
inline constexpr int kClientLeft = 333;
inline constexpr int kClientTop = 99;

enum PanelNumber : std::uint8_t {
  PANEL_SPLASH = 0,
  PANEL_SETTINGS = 1,
  PANEL_FIRMWARE = 2,
  PANEL_ABOUT = 3,
  PANEL_BACK = 4,
};

enum LedState : std::uint8_t {
  LED_RED = 0,
  LED_GREEN = 1,
  LED_YELLOW = 2,
};

struct FormState {
  // As designed, with every text in `language` (app/texts.h).
  explicit FormState(Language language = Language::kRussian);

  // The language the window speaks; set_language turns every caption, list
  // item and menu item the window keeps from its creation into it. The
  // status line and the other captions the model writes are the model's.
  Language language = Language::kRussian;
  void set_language(Language to);

  std::string caption = kAppTitle;

  Panel pan_splash, pan_settings, pan_fw_update, pan_about, pan_status;

  Image splash_logo;

  // The settings panel, built from the settings table and its view
  // (app/device/settings_table.h, app/window/settings_view.h):
  // one list per row, in the table's order ("combo_cutoff", ...), and the
  // caption of each row with a line of its own ("cutoff_caption", ...).
  std::vector<ItemList> setting_lists;
  std::vector<Label> setting_captions;

  Label fw_capt_device, fw_device_descript, fw_capt_cur, fw_lbl_cur_ver, fw_capt_av_ver;
  ItemList fw_lst_av_vers;
  Button fw_but_upd;

  Image about_logo;
  Label about_lbl1, about_site, about_lbl2;
  Button bt_ok_about;

  Label status_lbl;
  kolva::ProgressBar ProgressBar;
  Image led_red, led_green, led_yellow;

  MenuItem N1, mn_save, mn_load, N4, mn_exit;
  MenuItem N8, mn_settings, mn_fw_load, mn_melodies;
  MenuItem N6, mn_usb_search, mn_about;
  // Ours, after the design's items: the connection report, and the language
  // menu, which opens the list of the catalogue's languages.
  MenuItem mn_doctor, mn_language;
  // Under mn_language, a language of the catalogue each, in its order
  // ("mn_language_ru", "mn_language_en", ...), named in its own words; the
  // one the window speaks is checked.
  std::vector<MenuItem> language_items;

  Timer TimerMy;

  std::uint8_t cur_panel = 0;
  std::uint8_t prev_panel = 0;
  // An upload is running: the window refuses to close meanwhile.
  bool upload_running = false;
  // Counts the model's changes. A view sends back the revision it drew with
  // each of the user's actions, so that the model can tell what the user saw.
  std::uint64_t revision = 0;

  // The four stacked panels in panel-number order (PANEL_SPLASH to
  // PANEL_ABOUT), then the status strip.
  std::array<const Panel*, 5> panels() const;
  std::array<Panel*, 5> panels();
  // The panel a control lies on; nothing for the window itself.
  const Panel* panel_of(Parent parent) const;
  // Any control by name, nothing for an unknown name.
  const Control* control(std::string_view name) const;
  // A drop-down list or the version list by name.
  ItemList* item_list(std::string_view name);
  // A settings list by name; throws std::out_of_range for a name that is none.
  const ItemList& combo(std::string_view name) const;
  // The menu in bar order, each top-level entry followed by its items.
  std::vector<const MenuItem*> menu() const;
  std::vector<MenuItem*> menu();
  // Every item the views draw: menu(), then the items of the submenus it
  // opens (the languages), each after the item it opens under.
  std::vector<const MenuItem*> all_menu_items() const;
  // The language item `name` chooses; nothing for any other name.
  std::optional<Language> language_of_item(std::string_view name) const;
  // Every labelled control, for drawing.
  std::vector<const Label*> labels() const;
  std::vector<const ItemList*> combos() const;
  std::vector<const Image*> images() const;

  bool operator==(const FormState&) const;
};

}  // namespace kolva
