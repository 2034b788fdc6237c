// The device monitor: every 500 ms it brings the window in line with the cable
// and the device behind it.
#include "device_table.h"
#include "form.h"
#include "port_config.h"

namespace kolva {

void TForm1::read_version() {
  const FirmwareVersionRead read = read_firmware_version(com_, ReadFault::kGoOn);
  // A failed read counts as 0, so that a device that does not tell its
  // version is offered the firmware panel, as one without firmware is.
  fw_major = read.version().major;
  fw_minor = read.version().minor;
  version_answered_ = read.answered();
}

// A version that did not answer is shown as unknown, never as 0.0.
void TForm1::show_version() {
  set_caption(s_.fw_lbl_cur_ver, version_answered_ ? firmware().text() : kUnknownVersion);
}

void TForm1::TimerMyTimer() {
  // The port has gone (or was never there): reopen the recorded one, no
  // command. "KVAT.ini" is read once for the port and why there is none.
  if (!com_.com_is_open()) {
    com_.com_close();
    const IniText ini = IniText::read(ini_path);
    if (open_recorded(ini) != kNoCable) {
      set_status(says("status_cable_connected"));
      LED(LED_YELLOW);
    } else {
      set_status(unreadable_ini_status(ini).value_or(says("status_cable_missing")));
      LED(LED_RED);
    }
    device_code = 0;
    last_skip_report_.clear();
    panel(PANEL_SPLASH);
    return;
  }

  // The cable answers but no device does.
  if (!com_.com_check_device()) {
    device_code = 0;
    last_skip_report_.clear();
    set_caption(s_.fw_device_descript, "-");
    set_caption(s_.fw_lbl_cur_ver, "-");
    set_enabled(s_.fw_but_upd, false);
    clear_items(s_.fw_lst_av_vers);
    set_status(says("status_cable_connected"));
    set_enabled(s_.N8, false);
    panel(PANEL_SPLASH);
    LED(LED_YELLOW);
    return;
  }

  // A device answers: identify it only when it is new or its firmware changed.
  const std::uint8_t code = com_.com_read_param(PARAM_DEVICE_CODE);
  const std::uint8_t major = com_.com_read_param(PARAM_FW_MAJOR);
  const std::uint8_t minor = com_.com_read_param(PARAM_FW_MINOR);
  if (device_code != 0 && device_code == code && fw_minor == minor && fw_major == major) return;

  set_caption(s_.fw_device_descript, device_description(code));
  if (const DeviceInfo* known = find_device(code)) fw_block_count = known->image_blocks;
  device_code = code;
  // The version is read a second time and parameters 69 to 71 are read and
  // their values dropped: the device expects this whole sequence on an
  // identification, so the wire keeps it, although only the second version
  // read is used and the three values mean nothing to the tool.
  read_version();
  com_.com_read_param(PARAM_AUX_69);
  com_.com_read_param(PARAM_AUX_70);
  com_.com_read_param(PARAM_AUX_71);
  show_version();
  read_settings();
  LED(LED_GREEN);
  set_status(says("status_device", s_.fw_device_descript.caption));
  set_enabled(s_.mn_settings, true);
  if (holds_settings(device_code, fw_major, fw_minor)) {
    panel(PANEL_SETTINGS);
  } else {
    set_enabled(s_.mn_settings, false);
    search_packages(SkipReport::kWhenChanged);
    panel(PANEL_FIRMWARE);
  }
  set_enabled(s_.N8, true);
  recall_interrupted_upload();
}

}  // namespace kolva
