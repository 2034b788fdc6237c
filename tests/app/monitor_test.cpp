// The 500 ms device monitor: what each tick sends and shows.
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <set>

#include "app_fixture.h"
#include "link_helpers.h"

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

// The opens of one file of a folder, as the system reports them: it queues
// each event while the open happens, so the count is complete once the call
// that opened the file has returned. The closes are watched too: the system
// merges an event into the same one queued just before it, and a close
// between two opens keeps them apart.
class FileOpens {
 public:
  FileOpens(const std::filesystem::path& dir, std::string name)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CLOSE), 0);
  }
  ~FileOpens() { ::close(fd_); }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  // The opens since the last call.
  int taken() {
    int opens = 0;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got <= 0) return opens;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if ((event->mask & IN_OPEN) && event->len > 0 && name_ == event->name) ++opens;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int fd_;
  std::string name_;
};

// "KVAT.ini" is read once where the window needs it: at start-up, on each
// tick that looks for the port (for the port, and why there is none), and on
// a switch of language (whether it may be written, and what it keeps).
TEST_F(MonitorTest, TheSettingsFileIsReadOnceAtEachStep) {
  start_sim();
  record_port(sim().port());
  make_form({sim().port()});
  FileOpens opens(dir_, "KVAT.ini");
  form().FormCreate();
  EXPECT_EQ(opens.taken(), 1) << "start-up";
  ASSERT_TRUE(form().comport().com_is_open());

  form().TimerMyTimer();
  EXPECT_EQ(opens.taken(), 0) << "a tick with the port open";

  sim().hang_up();
  for (int tick = 0; tick < 2; ++tick) {
    form().TimerMyTimer();
    EXPECT_EQ(ui().status_lbl.caption, "USB-cable не подключен");
    EXPECT_EQ(opens.taken(), 1) << "a tick without a port";
  }

  ASSERT_TRUE(form().user_clicks("mn_language"));
  EXPECT_EQ(opens.taken(), 1) << "a switch of language";
  EXPECT_NE(read_file("KVAT.ini").find("Language=en"), std::string::npos);
}

// An adapter recorded by its lasting name (/dev/serial/by-id/...) whose name
// has gone is looked for by the search and found under the name it has now;
// the file keeps the lasting name. A plain name that has gone is only tried
// again, and no other port is probed.
TEST_F(MonitorTest, ALastingNameThatHasGoneIsFoundUnderItsNewName) {
  // The test's own folder stands in for /dev/serial/by-id.
  const std::filesystem::path by_id = dir_ / "by-id";
  std::filesystem::create_directory(by_id);
  const std::string lasting_folder = "/dev/serial/by-id/";
  opener_ = [by_id, lasting_folder](const std::string& name, std::uint32_t baud) {
    if (!name.starts_with(lasting_folder)) return open_serial_port(name, baud);
    return open_serial_port((by_id / name.substr(lasting_folder.size())).string(), baud);
  };
  const std::string lasting = lasting_folder + "usb-Kolva_Test_Cable-if00-port0";
  const std::filesystem::path link = by_id / "usb-Kolva_Test_Cable-if00-port0";

  struct Case {
    const char* what;
    bool lasting;
  };
  for (const Case c : {Case{"lasting name", true}, Case{"plain name", false}}) {
    sim::Simulator& before = start_sim();
    sim::Simulator& after = start_sim();
    std::filesystem::create_symlink(before.port(), link);
    record_port(c.lasting ? lasting : before.port());
    const std::string recorded = read_file("KVAT.ini");
    TForm1& f = make_form({after.port()});
    f.FormCreate();
    f.TimerMyTimer();
    EXPECT_EQ(before.commands(), kIdentifyingTick) << c.what;
    EXPECT_TRUE(after.received().empty()) << c.what << ": a name that opens is used";

    // The adapter goes, and comes back under another name.
    before.hang_up();
    std::filesystem::remove(link);
    f.TimerMyTimer();
    if (c.lasting) {
      EXPECT_EQ(ui().status_lbl.caption, "USB-cable подключен") << c.what;
      EXPECT_EQ(lit_led(ui()), LED_YELLOW) << c.what;
      EXPECT_FALSE(after.received().empty()) << c.what << ": the search probed it";
      EXPECT_TRUE(after.commands().empty()) << c.what;
      f.TimerMyTimer();
      EXPECT_EQ(after.commands(), kIdentifyingTick) << c.what;
      EXPECT_EQ(lit_led(ui()), LED_GREEN) << c.what;
    } else {
      EXPECT_EQ(ui().status_lbl.caption, "USB-cable не подключен") << c.what;
      EXPECT_EQ(lit_led(ui()), LED_RED) << c.what;
      f.TimerMyTimer();
      EXPECT_TRUE(after.received().empty()) << c.what << ": nothing searched";
    }
    EXPECT_EQ(read_file("KVAT.ini"), recorded) << c.what;
    form_.reset();
  }
}

// While the adapter of a lasting name is away, the other ports are probed
// once, not on every tick; a change in the list of ports probes them again.
TEST_F(MonitorTest, AGoneLastingNameProbesOtherPortsOnlyWhenTheirListChanges) {
  record_port("/dev/serial/by-id/usb-Kolva_Test_Cable-if00-port0");
  sim::Simulator& other = start_sim({.faults = {.no_echo = true}});
  auto ports = std::make_shared<std::vector<std::string>>(std::vector{other.port()});
  FormEnvironment env = test_environment(dir_);
  env.cable_candidates = [ports] { return *ports; };
  TForm1 f(host_, env);
  f.FormCreate();
  // Searched at start: the probe reaches the other port.
  wait_until([&] { return other.received().size() >= kCableProbe.size(); });
  f.TimerMyTimer();
  f.TimerMyTimer();
  EXPECT_EQ(other.received().size(), kCableProbe.size()) << "the same ports are not probed again";

  sim::Simulator& cable = start_sim();
  ports->push_back(cable.port());
  f.TimerMyTimer();
  EXPECT_EQ(cable.received().size(), kCableProbe.size()) << "a port that appeared is probed";
  EXPECT_EQ(lit_led(f.state()), LED_YELLOW);
}

}  // namespace
}  // namespace kolva::testing
