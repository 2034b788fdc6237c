#pragma once
// The main window `TForm1` as a model: its controls (FormState), the state of
// the running tool, and every handler. It runs on one thread, the device
// thread, which owns the port.
//
// Names. What comes from the window's design keeps its name verbatim: the
// class `TForm1`, its handlers (`FormCreate`, `TimerMyTimer`, `fw_but_updClick`,
// ...), its routines (`panel`, `LED`, `FW_search`,
// `read_settings`, `show_version`), its controls and menu items (`fw_lst_av_vers`,
// `N8`, `mn_about`, ...), its state (`device_code`, `fw_file_list`, ...) and the
// platform calls the design relies on (`ShowMessage`, `StrToInt`). Everything
// else is ours and snake_case. The handlers live in form_*.cpp, one file for
// each part of the window. The settings lists' change handlers are one,
// `setting_changed`, driven by the settings table.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "close_gate.h"
#include "comport.h"
#include "firmware_version.h"
#include "form_host.h"
#include "form_state.h"
#include "ini_file.h"
#include "port_list.h"
#include "upload_journal.h"
#include "wire_trace.h"

namespace kolva {

struct FormEnvironment {
  // Where "KVAT.ini" and the firmware packages live.
  std::filesystem::path working_dir;
  // The ports the cable search probes, in order.
  std::function<std::vector<std::string>()> cable_candidates;
  PortOpener opener = open_serial_port;
  // Where every byte on the wire is written, as `kolva-cli --trace` writes
  // it; empty for none.
  std::filesystem::path trace_file;
  // Shared with the views, which ask it whether the window may close.
  std::shared_ptr<CloseGate> close_gate = std::make_shared<CloseGate>();
  // The system's ports with their descriptions, for the connection report;
  // empty: none described.
  std::function<std::vector<PortInfo>()> list_ports;
  // Where the connection report reads the system (see port_doctor.h).
  std::filesystem::path system_root = "/";
  // The user's interface language; nothing: none set, and the window speaks
  // as designed.
  std::optional<Language> ui_language;
  // The user's state folder, where the upload journal lives; empty: no
  // journal is kept.
  std::filesystem::path state_dir;

  // The running program's: its working directory (or "." when that cannot
  // be fetched), the system's serial ports and devices, the trace file
  // that KOLVA_TRACE names, the user's interface language and state folder.
  static FormEnvironment of_process();
};

// The language the window starts in: the one "KVAT.ini" keeps (Language=ru or
// Language=en), else the user's interface language, else Russian.
Language window_language(const FormEnvironment& env);

class TForm1 {
 public:
  TForm1(FormHost& host, FormEnvironment env);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  const FormState& state() const { return s_; }
  Comport& comport() { return com_; }

  // Window routines.
  void panel(std::uint8_t n);
  void LED(std::uint8_t n);

  // Handlers.
  void FormCreate();
  void TimerMyTimer();
  void mn_exitClick();
  void mn_settingsClick();
  void mn_fw_loadClick();
  void mn_usb_searchClick();
  void mn_aboutClick();
  void bt_ok_aboutClick();
  void about_siteClick();
  void fw_but_updClick();
  // Ours, beside the design's: the connection report in a box, and the
  // window's language, kept in "KVAT.ini": the language menu lists the
  // catalogue's languages, and choosing the menu itself takes the next one
  // (with two, the other).
  void mn_doctor_click();
  void mn_language_click();
  void choose_language(Language to);
  // Ours, for the design's "Файл → Сохранить" and "Загрузить", which it
  // leaves without an action: the device's settings to and from a settings
  // file (app/settings_file.h), the file chosen with the system's dialog.
  void mn_save_click();
  void mn_load_click();
  // The same with the file already chosen.
  void save_settings_to(const std::filesystem::path& file);
  void load_settings_from(const std::filesystem::path& file);

  void read_settings();
  // Reads the firmware version into fw_major and fw_minor (0 where a read
  // failed) and keeps whether the device told it.
  void read_version();
  // Builds the firmware panel's catalogue. The packages it had to skip
  // (unreadable, or a device line that is not a number) are told in one
  // box, a line each, while the others are listed all the same.
  void FW_search();
  void show_version();

  // What the user does to the window, by the name of the control or menu
  // item (form_actions.cpp). This is all a view forwards: the model decides
  // whether the action can happen now, as a hidden or greyed control, or an
  // item under a greyed menu, would refuse it, and runs the handler. Each
  // returns false, doing nothing, when it cannot.
  //   user_clicks: the buttons "fw_but_upd" and "bt_ok_about", the link
  //     "about_site", every menu item with an action ("mn_exit", ...), and
  //     the languages under "mn_language" ("mn_language_en", ...).
  //   user_picks: an item of one of the settings lists, or of the
  //     version list "fw_lst_av_vers", where -1 tells that the list shows
  //     none selected (the update then sends nothing).
  // `seen` is the revision of the state the view showed when the user acted
  // (none: the current one). An action counts only for that state: when the
  // control, its panel or its menu has been greyed or hidden since (a click
  // queued behind a handler that disabled the control), or a list's items
  // have changed, it is dropped.
  bool user_clicks(std::string_view name, std::optional<std::uint64_t> seen = std::nullopt);
  bool user_picks(std::string_view name, int index,
                  std::optional<std::uint64_t> seen = std::nullopt);

  // Connection state shared by the monitor, the settings and the upload.
  std::uint8_t device_code = 0;
  std::uint8_t fw_major = 0;
  std::uint8_t fw_minor = 0;
  // The two as one version, to compare and word.
  FirmwareVersion firmware() const { return {fw_major, fw_minor}; }
  std::uint8_t fw_block_count = 0;
  std::vector<std::string> fw_file_list;
  std::filesystem::path ini_path;
  std::optional<IniFile> config_file;

 private:
  // Control operations; each tells the host when something changed.
  void set_caption(Label& label, const std::string& caption);
  void set_visible(Control& control, bool visible);
  void set_enabled(Control& control, bool enabled);
  void set_enabled(MenuItem& item, bool enabled);
  void set_enabled(Timer& timer, bool enabled);
  void set_item_index(ItemList& list, int index);
  void clear_items(ItemList& list);
  // `hint`: what the item is beyond its text (the file a version comes from),
  // for a view that can show it on pointing.
  void add_item(ItemList& list, const std::string& item, const std::string& hint = {});
  void set_progress(int position);
  void set_progress_max(int max);
  void step_progress();
  void set_upload_running(bool running);
  void changed();
  // Records that the named control or menu item became unusable now.
  void lock_out(const std::string& name);
  // Whether any of `names` became unusable after revision `seen`.
  bool locked_since(std::initializer_list<std::string_view> names,
                    std::optional<std::uint64_t> seen) const;

  // When a build tells the user of the packages it skipped: always, when the
  // user or the upload asked for it; for the monitor's builds only when the
  // report differs from the last build's, since a device at code 0 is
  // identified, and the catalogue built, on every tick.
  enum class SkipReport { kAlways, kWhenChanged };
  void search_packages(SkipReport when);

  // The status line is kept as how to word it, so that a change of language
  // words it again.
  using Wording = std::function<std::string(Language)>;
  void set_status(Wording wording);
  static Wording says(TextId id, std::string after = {});

  // Opens the port `ini` records, by the one rule (port_choice.h): a lasting
  // name that has gone gives way to the search. The window tries whatever
  // the file holds, the placeholder of a file naming none too (which never
  // opens): only a missing file starts the first run's search. Gives the
  // port now open, or kNoCable. The monitor asks every 500 ms; the search it
  // falls back to probes the ports again only when their list has changed
  // (the adapter back under its new name), so that ports of other devices
  // are not written to twice a second while the adapter is away.
  std::string open_recorded(const IniText& ini);
  // The status line's words when "KVAT.ini" is there but cannot be read
  // (then nothing is searched for); nothing when it reads.
  std::optional<Wording> unreadable_ini_status(const IniText& ini) const;
  // Gives the file as written.
  IniText record_port(const std::string& port);
  // Keeps the window's language in "KVAT.ini", as `now` holds it. A file
  // that is not there yet is written only by the search that finds the cable
  // (a file there tells the start-up that the search has been done), so the
  // choice waits for it. Gives the file as it is now.
  IniText record_language(const IniText& now);
  // The settings lists, by their row in the settings table.
  void setting_changed(std::size_t row);
  void select_value(std::size_t row, std::optional<std::uint8_t> value);
  void enable_lists_beside(std::size_t row);

  void start_trace();
  // "Сохранить" and "Загрузить" can be used while a device with settings is
  // identified and the settings panel is shown (or the about panel over it,
  // which takes the state of the panel under it), and no upload runs.
  void update_file_items();
  // On an identification: an upload to this device on this port that was cut
  // short is told in a box and its package selected, when the list holds it
  // with the same image; one the device shows finished is forgotten.
  void recall_interrupted_upload();

  FormHost& host_;
  FormEnvironment env_;
  // The wire trace; it outlives com_, which reports to it.
  std::ofstream trace_file_;
  std::optional<WireTrace> trace_;
  Comport com_;
  UploadJournal journal_;
  FormState s_;
  // For each control, list or menu item: the revision at which it was last
  // greyed, hidden or refilled.
  std::map<std::string, std::uint64_t, std::less<>> lockouts_;
  // Whether the last reads of the version were answered; show_version
  // shows kUnknownVersion otherwise.
  bool version_answered_ = false;
  Wording status_wording_ = says("status_start");
  // A language chosen before "KVAT.ini" was there, for the search to record.
  bool language_unrecorded_ = false;
  // The ports the last search in place of a gone lasting name probed.
  std::optional<std::vector<std::string>> fallback_searched_;
  // The skipped packages the last build reported; cleared when the device
  // goes, so that the next identification tells them again.
  std::string last_skip_report_;
};

}  // namespace kolva
