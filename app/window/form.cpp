// The window model: its construction, the two window routines through which
// every panel and lamp change goes, and the small menu and about handlers.
#include "form.h"

#include <algorithm>
#include <iostream>

#include "port_config.h"
#include "port_list.h"
#include "process_env.h"
#include "system_error.h"
#include "utf8_path.h"
#include "web_address.h"

namespace kolva {

TForm1::TForm1(FormHost& host, FormEnvironment env)
    : host_(host),
      env_(std::move(env)),
      com_(env_.opener),
      journal_(env_.state_dir, std::cerr),
      s_(window_language(env_)) {
  start_trace();
  if (!env_.close_gate) env_.close_gate = std::make_shared<CloseGate>();
}

TForm1::~TForm1() = default;

FormEnvironment FormEnvironment::of_process() {
  FormEnvironment env;
  std::error_code ec;
  env.working_dir = std::filesystem::current_path(ec);
  if (ec) env.working_dir = ".";
  env.cable_candidates = kolva::cable_candidates;
  env.opener = open_serial_port;
  if (const auto trace = environment_variable("KOLVA_TRACE"); trace && !trace->empty())
    env.trace_file = path_from_utf8(*trace);
  env.list_ports = list_serial_ports;
  env.ui_language = user_interface_language();
  env.state_dir = state_folder().value_or(std::filesystem::path());
  return env;
}

// The trace starts with the window, before the first byte; the file is
// written anew for each run of the program.
void TForm1::start_trace() {
  if (env_.trace_file.empty()) return;
  trace_file_.open(env_.trace_file, std::ios::binary | std::ios::trunc);
  if (!trace_file_) {
    const std::error_code reason = last_system_error();
    // The window has no place of its own for this; whoever set the variable
    // looks at the error stream.
    std::cerr << "The wire trace cannot be written to " << path_to_utf8(env_.trace_file) << " ("
              << system_error_text(reason) << "): the window runs without it.\n";
    return;
  }
  trace_.emplace(trace_file_, std::chrono::steady_clock::now());
  com_.set_trace(
      [this](TraceDirection direction, std::uint8_t b) { trace_->on_byte(direction, b); });
}

// ---- window routines ----------------------------------------------------

void TForm1::panel(std::uint8_t n) {
  if (n == PANEL_BACK) n = s_.prev_panel;
  const auto panels = s_.panels();
  if (n <= PANEL_ABOUT) {
    for (std::uint8_t i = 0; i <= PANEL_ABOUT; ++i) set_visible(*panels[i], i == n);
  }
  if (s_.prev_panel != s_.cur_panel || s_.cur_panel != n) {
    s_.prev_panel = s_.cur_panel;
    s_.cur_panel = n;
    changed();
  }
  update_file_items();
}

void TForm1::LED(std::uint8_t n) {
  set_visible(s_.led_yellow, false);
  set_visible(s_.led_green, false);
  set_visible(s_.led_red, false);
  if (n == LED_RED) set_visible(s_.led_red, true);
  if (n == LED_GREEN) set_visible(s_.led_green, true);
  if (n == LED_YELLOW) set_visible(s_.led_yellow, true);
}

// ---- menu and about handlers -------------------------------------------

void TForm1::mn_exitClick() {
  host_.close_window();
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
  if (is_web_address(url)) host_.open_url(url);
}

}  // namespace kolva
