#pragma once
// A window model on a scratch working directory, talking through the real
// serial code to a simulated cable and device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "form.h"
#include "platform_error.h"
#include "scratch_state_home.h"
#include "simulator.h"
#include "temp_dir.h"
#include "test_environment.h"
#include "wire_log.h"

namespace kolva::testing {

class RecordingHost : public FormHost {
 public:
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (on_message) on_message(text);
  }
  void show_error(const std::string& text) override { errors.push_back(text); }
  void open_url(const std::string& url) override { urls.push_back(url); }
  void close_window() override { closed = true; }
  void changed(const FormState& state) override {
    ++changes;
    if (on_changed) on_changed(state);
  }
  // The question is recorded and answered with `yes`.
  bool ask_yes_no(const std::string& text) override {
    questions.push_back(text);
    if (on_question) on_question(text);
    return yes;
  }
  // The dialog is recorded and answered with `chosen` (nothing: cancelled).
  std::optional<std::filesystem::path> ask_file(FileDialog kind, const FileDialogWords& words,
                                                const std::filesystem::path& proposed) override {
    dialogs.push_back({kind, words.title, proposed});
    return chosen;
  }
  struct Dialog {
    FileDialog kind;
    std::string title;
    std::filesystem::path proposed;
  };

  std::vector<std::string> messages, errors, urls, questions;
  std::vector<Dialog> dialogs;
  bool yes = true;
  std::optional<std::filesystem::path> chosen;
  std::function<void(const std::string&)> on_message, on_question;
  std::function<void(const FormState&)> on_changed;
  bool closed = false;
  int changes = 0;
};

class AppTest : public ::testing::Test {
 protected:
  void TearDown() override {
    form_.reset();
    sims_.clear();
  }

  sim::Simulator& start_sim(sim::Options options = {}) {
    sims_.push_back(std::make_unique<sim::Simulator>(std::move(options)));
    return *sims_.back();
  }
  sim::Simulator& sim() { return *sims_.back(); }

  // The cable search probes exactly `candidates`, in order.
  TForm1& make_form(std::vector<std::string> candidates = {}) {
    FormEnvironment env = test_environment(dir_, std::move(candidates));
    env.close_gate = gate_;
    env.opener = opener_;
    form_ = std::make_unique<TForm1>(host_, env);
    return *form_;
  }
  TForm1& form() { return *form_; }
  const FormState& ui() const { return form_->state(); }

  std::filesystem::path ini() const { return dir_ / "KVAT.ini"; }
  std::filesystem::path state_dir() const { return test_environment(dir_).state_dir; }
  void write_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  void record_port(const std::string& port) {
    write_file("KVAT.ini", "[KVAT]\r\nPort=" + port + "\r\n");
  }
  std::string read_file(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Start-up with the simulator's port recorded, then one tick to identify.
  TForm1& connected_form() {
    record_port(sim().port());
    make_form();
    form().FormCreate();
    form().TimerMyTimer();
    return form();
  }

  std::vector<std::string> commands() { return sim().commands(); }

  TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
  RecordingHost host_;
  // How the window opens a port by its name.
  PortOpener opener_ = open_serial_port;
  // What the views ask whether the window may close.
  std::shared_ptr<CloseGate> gate_ = std::make_shared<CloseGate>();
  std::vector<std::unique_ptr<sim::Simulator>> sims_;
  std::unique_ptr<TForm1> form_;
};

// The visible one of the four stacked panels, by number; -1 when none or several.
inline int visible_panel(const FormState& s) {
  const auto panels = s.panels();
  int shown = -1;
  for (int i = PANEL_SPLASH; i <= PANEL_ABOUT; ++i) {
    if (!panels[i]->visible) continue;
    if (shown != -1) return -1;
    shown = i;
  }
  return shown;
}

// The lit lamp; -1 when none or several.
inline int lit_led(const FormState& s) {
  const Image* leds[] = {&s.led_red, &s.led_green, &s.led_yellow};
  int lit = -1;
  for (int i = 0; i < 3; ++i) {
    if (!leds[i]->visible) continue;
    if (lit != -1) return -1;
    lit = i;
  }
  return lit;
}

}  // namespace kolva::testing
