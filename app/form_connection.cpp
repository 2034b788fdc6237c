// Start-up and the cable search: the recorded port in "KVAT.ini", opened at
// start-up or found by probing the ports, and told in the status line.
#include "form.h"
#include "port_config.h"

namespace kolva {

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
  set_enabled(s_.mn_melodies, false);
  set_enabled(s_.mn_load, false);
  set_enabled(s_.mn_save, false);
  set_enabled(s_.N8, false);
  LED(LED_RED);
  fw_file_list.clear();
  ini_path = env_.working_dir / kIniFileName;
  config_file.emplace(ini_path);

  std::error_code ec;
  if (!std::filesystem::exists(ini_path, ec)) {
    const std::string found = com_.com_find_cable(env_.cable_candidates());
    if (found != kNoCable) {
      record_port(found);
      set_caption(s_.status_lbl, "Шнурок найден на " + recorded_port());
    }
  } else if (com_.com_open(recorded_port(), kLineBaud) == kNoPort) {
    set_caption(s_.status_lbl, "USB-cable не подключен");
  } else {
    set_caption(s_.status_lbl, "USB-cable подключен" + recorded_port());
  }
  s_.TimerMy.interval_ms = 500;
  set_enabled(s_.TimerMy, true);
}

void TForm1::mn_usb_searchClick() {
  if (com_.com_is_open()) com_.com_close();
  const std::string found = com_.com_find_cable(env_.cable_candidates());
  if (found == kNoCable) return;
  record_port(found);
  set_caption(s_.status_lbl, "USB-cable найден");
  device_code = 0;
}

}  // namespace kolva
