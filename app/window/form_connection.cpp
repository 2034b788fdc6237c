// Start-up and the cable search: the recorded port in "KVAT.ini", opened at
// start-up or found by probing the ports, and told in the status line.
#include <algorithm>

#include "doctor_report.h"
#include "form.h"
#include "port_choice.h"
#include "port_config.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva {

// ---- the recorded port --------------------------------------------------

std::string TForm1::open_recorded(const IniText& ini) {
  const PortAttempts attempts{.try_port =
                                  [this](const std::string& name) {
                                    com_.com_open(name, kLineBaud);
                                    return *com_.last_open();
                                  },
                              .search =
                                  [this] {
                                    std::vector<std::string> candidates = env_.cable_candidates();
                                    if (candidates == fallback_searched_) return kNoCable;
                                    fallback_searched_ = candidates;
                                    return com_.com_find_cable(candidates);
                                  }};
  return choose_port(ini.value(kIniSection, kIniPortKey, kNoPortRecorded), attempts).port;
}

std::optional<TForm1::Wording> TForm1::unreadable_ini_status(const IniText& ini) const {
  const std::optional<IniFault>& fault = ini.fault();
  if (!fault) return std::nullopt;
  const TextId why = [&]() -> TextId {
    switch (*fault) {
      case IniFault::kDanglingLink:
        return "ini_dangling_link";
      case IniFault::kNotAFile:
        return "ini_not_a_file";
      case IniFault::kTooLarge:
        return "ini_too_large";
      case IniFault::kUnreadable:
        return "ini_unreadable";
      case IniFault::kNulByte:
        return "ini_nul_byte";
      case IniFault::kNotText:
        break;
    }
    return "ini_not_text";
  }();
  return [why, file = path_to_utf8(ini_path.filename())](Language language) {
    return text("status_ini_unreadable", language) + file + ": " + text(why, language);
  };
}

IniText TForm1::record_port(const std::string& port) {
  const IniText after =
      config_file->WriteString(IniText::read(ini_path), kIniSection, kIniPortKey, port);
  return language_unrecorded_ ? record_language(after) : after;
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

  const IniText ini = IniText::read(ini_path);
  if (std::optional<Wording> unreadable = unreadable_ini_status(ini)) {
    // A file that is there but cannot be read is no first run: nothing is
    // searched for and nothing written over it.
    set_status(std::move(*unreadable));
  } else if (ini.missing()) {
    const std::string found = com_.com_find_cable(env_.cable_candidates());
    if (found != kNoCable) {
      const IniText recorded = record_port(found);
      set_status(says("status_cable_found_on",
                      escaped(recorded.value(kIniSection, kIniPortKey, kNoPortRecorded))));
    }
  } else if (const std::string port = open_recorded(ini); port == kNoCable) {
    set_status(says("status_cable_missing"));
  } else {
    set_status(says("status_cable_connected_on", escaped(port)));
  }
  s_.TimerMy.interval_ms = 500;
  set_enabled(s_.TimerMy, true);
}

void TForm1::mn_usb_searchClick() {
  if (com_.com_is_open()) com_.com_close();
  const std::string found = com_.com_find_cable(env_.cable_candidates());
  if (found == kNoCable) return;
  record_port(found);
  set_status(says("status_cable_found"));
  device_code = 0;
  update_file_items();
}

// ---- the connection report ----------------------------------------------

// What the window's own search and opens met, port by port, brought up to
// date for the current port: the monitor tells whether a device answers
// there; where it identified none, the cable is asked, and the device as
// `kolva-cli doctor` asks it, so that garbled replies are told as such.
void TForm1::mn_doctor_click() {
  std::vector<PortProbe> probes = com_.last_search();
  // The placeholder a first run records no port with is no port of the system.
  if (const auto& open = com_.last_open(); open && open->port != kNoPortRecorded) {
    const auto same = std::find_if(probes.begin(), probes.end(),
                                   [&](const PortProbe& p) { return p.port == open->port; });
    if (same != probes.end()) {
      *same = *open;
    } else {
      probes.insert(probes.begin(), *open);
    }
  }
  if (com_.com_is_open()) {
    const auto current = std::find_if(probes.begin(), probes.end(), [&](const PortProbe& p) {
      return p.port == com_.current_port();
    });
    if (current != probes.end()) {
      const bool identified = device_code != 0 && version_answered_;
      const bool cable = identified || com_.com_probe_cable();
      current->outcome = cable ? ProbeOutcome::kCableAnswered : ProbeOutcome::kNoCable;
      if (cable) current->device = identified ? DeviceReply::kAnswered : ask_device(com_);
    }
  }
  const std::vector<PortInfo> listed =
      env_.list_ports ? env_.list_ports() : std::vector<PortInfo>{};
  host_.ShowMessage(
      doctor_report(diagnose(probes, listed, {.root = env_.system_root}), s_.language));
}

}  // namespace kolva
