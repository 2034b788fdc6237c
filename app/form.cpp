/*
 * Runs the window's start-up, menu, panel and cable-search handlers over the state in s_. Handlers
 * show a change through small setters, which hand s_ to the host by way of Changed(); a setter
 * given the value already held stays silent. FormCreate must run before recorded_port() or
 * record_port() is used, because it builds config_file.
 */
#include "form.h"

#include <algorithm>

#include "port_config.h"

namespace kolva {

// The opener is taken from the member env_, as the parameter env has been moved from by then; this
// needs env_ to be declared before com_ in the class.
TForm1::TForm1(FormHost& host, FormEnvironment env)
    : host_(host), env_(std::move(env)), com_(env_.opener) {}

TForm1::~TForm1() = default;

// ---- control operations -------------------------------------------------

void TForm1::Changed() {
  host_.Changed(s_);
}

void TForm1::SetCaption(Label& label, const std::string& caption) {
  if (label.caption == caption) return;
  label.caption = caption;
  Changed();
}

void TForm1::SetVisible(Control& control, bool visible) {
  if (control.visible == visible) return;
  control.visible = visible;
  Changed();
}

void TForm1::SetEnabled(Control& control, bool enabled) {
  if (control.enabled == enabled) return;
  control.enabled = enabled;
  Changed();
}

void TForm1::SetEnabled(MenuItem& item, bool enabled) {
  if (item.enabled == enabled) return;
  item.enabled = enabled;
  Changed();
}

void TForm1::SetEnabled(Timer& timer, bool enabled) {
  if (timer.enabled == enabled) return;
  timer.enabled = enabled;
  // Counts only switches from off to on, since enabling a running timer has already returned
  // above.
  if (enabled) ++timer.starts;
  Changed();
}

void TForm1::SetItemIndex(ItemList& list, int index) {
  // An index outside the list, such as 3 in a list of three, becomes -1, which selects nothing.
  if (index < -1 || index >= static_cast<int>(list.items.size())) index = -1;
  if (list.item_index == index) return;
  list.item_index = index;
  Changed();
}

void TForm1::ClearItems(ItemList& list) {
  if (list.items.empty() && list.item_index == -1) return;
  list.items.clear();
  list.item_index = -1;
  Changed();
}

void TForm1::AddItem(ItemList& list, const std::string& item) {
  list.items.push_back(item);
  Changed();
}

void TForm1::SetProgress(int position) {
  auto& bar = s_.ProgressBar;
  // std::clamp needs an upper bound no lower than the lower one, so a max below min is replaced by
  // min.
  position = std::clamp(position, bar.min, std::max(bar.min, bar.max));
  if (bar.position == position) return;
  bar.position = position;
  Changed();
}

void TForm1::SetProgressMax(int max) {
  auto& bar = s_.ProgressBar;
  if (bar.max == max) return;
  bar.max = max;
  // A lower maximum pulls the position down with it: position 80 under a new max of 50 becomes 50.
  bar.position = std::min(bar.position, std::max(bar.min, max));
  Changed();
}

void TForm1::StepProgress() {
  SetProgress(s_.ProgressBar.position + s_.ProgressBar.step);
}

void TForm1::SetUploadRunning(bool running) {
  if (s_.upload_running == running) return;
  s_.upload_running = running;
  Changed();
}

// ---- window routines ----------------------------------------------------

void TForm1::panel(std::uint8_t n) {
  // Resolved first, so the code below treats going back as an ordinary request. After splash then
  // about, going back shows the splash panel and makes about the previous one, so a second back
  // returns to about.
  if (n == PANEL_BACK) n = s_.prev_panel;
  Panel* const panels[] = {&s_.pan_splash, &s_.pan_settings, &s_.pan_fw_update, &s_.pan_about};
  if (n <= PANEL_ABOUT) {
    for (std::uint8_t i = 0; i <= PANEL_ABOUT; ++i) SetVisible(*panels[i], i == n);
  }
  if (s_.prev_panel == s_.cur_panel && s_.cur_panel == n) return;
  s_.prev_panel = s_.cur_panel;
  s_.cur_panel = n;
  Changed();
}

void TForm1::LED(std::uint8_t n) {
  // All three go dark first, so at most one is lit afterwards; any other n leaves them all dark.
  SetVisible(s_.led_yellow, false);
  SetVisible(s_.led_green, false);
  SetVisible(s_.led_red, false);
  if (n == LED_RED) SetVisible(s_.led_red, true);
  if (n == LED_GREEN) SetVisible(s_.led_green, true);
  if (n == LED_YELLOW) SetVisible(s_.led_yellow, true);
}

// ---- the recorded port --------------------------------------------------

std::string TForm1::recorded_port() const {
  return config_file->ReadString(kIniSection, kIniPortKey, kNoPortRecorded);
}

void TForm1::record_port(const std::string& port) {
  config_file->WriteString(kIniSection, kIniPortKey, port);
  config_file->UpdateFile();
}

// ---- start-up and the cable search -------------------------------------

void TForm1::FormCreate() {
  panel(PANEL_SPLASH);
  SetEnabled(s_.mn_melodies, false);
  SetEnabled(s_.mn_load, false);
  SetEnabled(s_.mn_save, false);
  SetEnabled(s_.N8, false);
  LED(LED_RED);
  fw_file_list.clear();
  ini_path = env_.working_dir / kIniFileName;
  config_file.emplace(ini_path);

  std::error_code ec;
  // With an error_code the test does not throw: a failed check counts as no file and leads to the
  // cable search.
  if (!std::filesystem::exists(ini_path, ec)) {
    const std::string found = com_.com_find_cable(env_.cable_candidates());
    if (found != kNoCable) {
      record_port(found);
      SetCaption(s_.status_lbl, "Шнурок найден на " + recorded_port());
    }
  } else if (com_.com_open(recorded_port(), kLineBaud) == kNoPort) {
    SetCaption(s_.status_lbl, "USB-cable не подключен");
  } else {
    SetCaption(s_.status_lbl, "USB-cable подключен" + recorded_port());
  }
  s_.TimerMy.interval_ms = 500;
  SetEnabled(s_.TimerMy, true);
}

void TForm1::mn_usb_searchClick() {
  if (com_.com_is_open()) com_.com_close();
  const std::string found = com_.com_find_cable(env_.cable_candidates());
  // A search that finds nothing leaves the recorded port, the status text and device_code as they
  // were.
  if (found == kNoCable) return;
  record_port(found);
  SetCaption(s_.status_lbl, "USB-cable найден");
  device_code = 0;
}

// ---- menu and about handlers -------------------------------------------

void TForm1::mn_exitClick() {
  host_.CloseWindow();
}
void TForm1::mn_settingsClick() {
  panel(PANEL_SETTINGS);
}
void TForm1::mn_fw_loadClick() {
  FW_search();
}
void TForm1::mn_aboutClick() {
  panel(PANEL_ABOUT);
}
void TForm1::bt_ok_aboutClick() {
  panel(PANEL_BACK);
}

// Only our own fixed web address is ever handed to the browser.
void TForm1::about_siteClick() {
  const std::string& url = s_.about_site.caption;
  // rfind from position 0 can match only at the start, so this tests the prefix; other text is
  // ignored.
  if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0) host_.OpenUrl(url);
}

}  // namespace kolva
