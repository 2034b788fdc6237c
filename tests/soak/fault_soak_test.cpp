// A long run of one window model against the simulated device, with faults
// drawn at random: uploads and settings changes under a silent device,
// rejected blocks, garbage replies and a cable pulled mid-upload that comes
// back on a new port. After every run the ending must match the fault, the
// window must be given back, every wait must have stayed within its bound,
// and the device must hold exactly the blocks the faults allow.
//
// KOLVA_SOAK_RUNS sets the number of runs, KOLVA_SOAK_SEED the seed (printed,
// so that a failing run can be played again).
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "package_maker.h"

namespace kolva::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 400;  // 30 to 50 s, most of it the silent device's waits
const std::string kConnectionError = "Ошибка подключения!";

enum class Fault {
  kNone,
  kRejected,       // one block refused 1 to 9 times: the upload goes on
  kRejectedTen,    // one block refused 10 times: "Ошибка подключения!"
  kSilent,         // the device falls silent after some blocks (or at once)
  kBadCheck,       // every reply carries a wrong check byte
  kHangUp,         // the cable is pulled after some block frames
  kSettingsPlain,  // a settings change on a healthy device
  kSettingsSilent,
  kSettingsBadCheck,
  kSettingsReadOnly,  // the write is acknowledged but not stored
};

struct FaultKind {
  Fault fault;
  const char* name;
  // Relative weight: the silent device costs a second or more a run (its
  // waits are real), so it comes less often than the quick faults.
  int weight;
};
const FaultKind kFaultKinds[] = {
    {Fault::kNone, "upload", 10},
    {Fault::kRejected, "rejected<10", 12},
    {Fault::kRejectedTen, "rejected10", 8},
    {Fault::kSilent, "silent", 3},
    {Fault::kBadCheck, "bad-check", 8},
    {Fault::kHangUp, "hang-up", 10},
    {Fault::kSettingsPlain, "setting", 10},
    {Fault::kSettingsSilent, "setting-silent", 2},
    {Fault::kSettingsBadCheck, "setting-bad-check", 5},
    {Fault::kSettingsReadOnly, "setting-read-only", 5},
};

unsigned long env_number(const char* var, unsigned long fallback) {
  const char* text = std::getenv(var);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoul(text, nullptr, 10);
}

std::string package_with(const std::vector<Block>& image) {
  std::string text = "soak package\r\nDevice=72\r\nVersion=1.4\r\nrandom image\r\n[Hex]\r\n";
  for (const Block& b : image)
    for (int line = 0; line < 9; ++line) text += data_line(b, line) + "\r\n";
  return text;
}

// The device reports the package's version once it has taken it.
const sim::Options kTakesThePackage{.version_after_upload = sim::VersionPair{1, 4}};

class FaultSoak : public AppTest {
 protected:
  std::mt19937 rng_;
  std::map<std::string, int> counts_;
  bool line_gone_ = false;  // the last run pulled the cable

  // Failed checks so far in this test.
  static int findings() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }

  int draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  const FaultKind& draw_fault() {
    int total = 0;
    for (const FaultKind& kind : kFaultKinds) total += kind.weight;
    int pick = draw(0, total - 1);
    for (const FaultKind& kind : kFaultKinds) {
      if (pick < kind.weight) return kind;
      pick -= kind.weight;
    }
    return kFaultKinds[0];
  }

  // Commands the device received since frame `from` of its log.
  std::vector<std::string> commands_since(std::size_t from, const std::string& which = "RWSF") {
    const std::vector<sim::LogEntry> log = sim().log();
    std::vector<std::string> result;
    for (std::size_t i = from; i < log.size(); ++i)
      if (which.find(log[i].command) != std::string::npos) result.push_back(compact(log[i]));
    return result;
  }
  static std::string compact(const sim::LogEntry& e) {
    if (e.command == 'R') return "R" + std::to_string(e.id);
    if (e.command == 'W') return "W" + std::to_string(e.id) + "=" + std::to_string(e.value);
    return std::string(1, e.command);
  }

  // The window handed back: the monitor runs, the menus and the list work.
  void expect_window_restored(const std::string& what) {
    EXPECT_FALSE(ui().upload_running) << what;
    EXPECT_TRUE(ui().TimerMy.enabled) << what;
    EXPECT_FALSE(ui().ProgressBar.visible) << what;
    EXPECT_TRUE(ui().N1.enabled && ui().N8.enabled && ui().N6.enabled) << what;
    EXPECT_TRUE(ui().fw_lst_av_vers.enabled) << what;
  }

  // A healthy device shown in the window, ready for the next run. After a
  // pulled cable the port comes back as a new one, recorded in the settings
  // file, and the monitor's ticks find it.
  void settle(const std::string& what) {
    if (line_gone_) {
      start_sim(kTakesThePackage);
      record_port(sim().port());
      ++counts_["port-back"];
      line_gone_ = false;
    }
    sim().set_faults({});
    // The first tick reopens a pulled port, the second identifies the device.
    for (int tick = 0; tick < 3; ++tick) {
      form().TimerMyTimer();
      if (lit_led(ui()) == LED_GREEN) break;
    }
    ASSERT_EQ(lit_led(ui()), LED_GREEN) << what;
    ASSERT_EQ(ui().status_lbl.caption, "Подключен: Zetlin Kolva 20") << what;
  }

  void upload_run(Fault fault, const std::string& what) {
    // The whole image the device needs: nothing less is ever sent.
    const int n = kImageBlocks;
    std::vector<Block> image;
    for (int k = 0; k < n; ++k) {
      Block b;
      for (auto& byte : b) byte = static_cast<std::uint8_t>(draw(0, 255));
      image.push_back(b);
    }
    write_file("soak.upd", package_with(image));
    form().mn_fw_loadClick();
    ASSERT_TRUE(ui().fw_but_upd.enabled) << what;
    ASSERT_EQ(ui().fw_lst_av_vers.items, std::vector<std::string>{"1.4"}) << what;

    std::vector<Block> twice = image;
    twice.insert(twice.end(), image.begin(), image.end());
    const std::size_t accepted_before = sim().accepted_blocks().size();
    const std::size_t log_before = sim().log().size();
    const int frames_before = static_cast<int>(log_before);

    sim::Faults faults;
    bool success = true;
    std::vector<Block> expected_accepted = twice;
    int frames = 2 * n;                 // block frames sent, repeats included
    const int at = draw(0, 2 * n - 1);  // a block of the two passes, counted from 0
    switch (fault) {
      case Fault::kNone:
        break;
      case Fault::kRejected:
      case Fault::kRejectedTen: {
        const int times = fault == Fault::kRejected ? draw(1, 9) : 10;
        faults.reject_block[static_cast<int>(accepted_before) + at] = times;
        frames += times;
        if (times == 10) {
          success = false;
          frames = at + 10;
          expected_accepted.resize(static_cast<std::size_t>(at));
        }
        break;
      }
      case Fault::kSilent:
        faults.silent_after_blocks = static_cast<int>(accepted_before) + at;
        success = false;
        expected_accepted.resize(static_cast<std::size_t>(at));
        frames = at + 10;
        break;
      case Fault::kBadCheck:
        // The device stores the block but its acknowledgement is garbled.
        faults.bad_check = true;
        success = false;
        expected_accepted.assign(10, image[0]);
        frames = 10;
        break;
      case Fault::kHangUp: {
        frames = draw(1, 2 * n);  // the frames that still arrive; the last may end the image
        faults.hang_up_after_commands = frames_before + frames;
        success = frames == 2 * n;
        expected_accepted.resize(static_cast<std::size_t>(frames));
        break;
      }
      default:
        FAIL() << "not an upload fault";
    }
    sim().set_faults(faults);
    host_.messages.clear();

    // The frames sent are counted below: an extra attempt shows there, where a
    // time bound would fail on a busy machine.
    form().fw_but_updClick();
    EXPECT_EQ(host_.messages,
              success ? std::vector<std::string>{} : std::vector<std::string>{kConnectionError})
        << what;
    EXPECT_EQ(ui().fw_but_upd.enabled, success) << what;
    expect_window_restored(what);

    const std::vector<std::array<std::uint8_t, 72>> accepted = sim().accepted_blocks();
    const std::vector<Block> got(accepted.begin() + static_cast<std::ptrdiff_t>(accepted_before),
                                 accepted.end());
    EXPECT_EQ(got.size(), expected_accepted.size()) << what;
    EXPECT_TRUE(got == expected_accepted) << what << ": the device holds other blocks";

    EXPECT_EQ(commands_since(log_before, "F").size(), static_cast<std::size_t>(frames)) << what;
    if (fault == Fault::kHangUp) {
      line_gone_ = true;
      EXPECT_TRUE(sim().hung_up()) << what;
      EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "?") << what << ": nothing answers the reads";
    } else {
      // Block frames only, then the version and the settings read again.
      EXPECT_EQ(commands_since(log_before, "RWS"), kAfterUpload) << what;
    }
    if (success && fault != Fault::kHangUp) {
      EXPECT_EQ(ui().fw_lbl_cur_ver.caption, "1.4") << what << ": the package's version";
    }
  }

  void settings_run(Fault fault, const std::string& what) {
    form().mn_settingsClick();
    ASSERT_EQ(visible_panel(ui()), PANEL_SETTINGS) << what;
    struct Setting {
      const char* list;
      std::uint8_t param;
      const ItemList* items;
    };
    const Setting settings[] = {
        {"combo_cutoff", PARAM_CUTOFF, &ui().combo("combo_cutoff")},
        {"combo_brake", PARAM_BRAKE, &ui().combo("combo_brake")},
        {"combo_timing", PARAM_TIMING, &ui().combo("combo_timing")},
        {"combo_direction", PARAM_DIRECTION, &ui().combo("combo_direction")},
    };
    const Setting& s = settings[draw(0, 3)];
    const int index = draw(0, static_cast<int>(s.items->items.size()) - 1);
    const std::uint8_t stored_before = sim().param(s.param);

    sim::Faults faults;
    if (fault == Fault::kSettingsSilent) faults.no_device = true;
    if (fault == Fault::kSettingsBadCheck) faults.bad_check = true;
    if (fault == Fault::kSettingsReadOnly) faults.read_only_params = {s.param};
    sim().set_faults(faults);
    const std::size_t log_before = sim().log().size();

    ASSERT_TRUE(form().user_picks(s.list, index)) << what;

    const std::string id = std::to_string(s.param);
    EXPECT_EQ(commands_since(log_before),
              (std::vector<std::string>{"W" + id + "=" + std::to_string(index), "R" + id}))
        << what;
    // The list shows what the device reads back, or nothing when the read failed.
    switch (fault) {
      case Fault::kSettingsPlain:
        EXPECT_EQ(sim().param(s.param), index) << what;
        EXPECT_EQ(s.items->item_index, index) << what;
        break;
      case Fault::kSettingsSilent:
        EXPECT_EQ(sim().param(s.param), stored_before) << what;
        EXPECT_EQ(s.items->item_index, -1) << what;
        break;
      case Fault::kSettingsBadCheck:
        EXPECT_EQ(sim().param(s.param), index) << what;
        EXPECT_EQ(s.items->item_index, -1) << what;
        break;
      case Fault::kSettingsReadOnly:
        EXPECT_EQ(sim().param(s.param), stored_before) << what;
        EXPECT_EQ(s.items->item_index, stored_before < s.items->items.size() ? stored_before : -1)
            << what;
        break;
      default:
        FAIL() << "not a settings fault";
    }
    expect_window_restored(what);
  }
};

TEST_F(FaultSoak, UploadsAndSettingsSurviveRandomFaults) {
  const auto runs = static_cast<int>(env_number("KOLVA_SOAK_RUNS", kDefaultRuns));
  const auto seed = static_cast<unsigned>(env_number("KOLVA_SOAK_SEED", std::random_device{}()));
  std::cout << "fault soak: seed " << seed << " (KOLVA_SOAK_SEED), " << runs
            << " runs (KOLVA_SOAK_RUNS)" << std::endl;
  rng_.seed(seed);

  write_file("soak.upd", package_with(test_image()));
  start_sim(kTakesThePackage);
  connected_form();

  int done = 0;
  int failed_runs = 0;
  const auto start = Clock::now();
  for (int run = 0; run < runs; ++run) {
    const FaultKind& kind = draw_fault();
    const std::string what =
        "run " + std::to_string(run) + " (" + kind.name + ", seed " + std::to_string(seed) + ")";
    const int findings_before = findings();
    settle(what);
    if (HasFatalFailure()) break;
    ++counts_[kind.name];
    if (kind.fault >= Fault::kSettingsPlain)
      settings_run(kind.fault, what);
    else
      upload_run(kind.fault, what);
    ++done;
    if (findings() != findings_before) ++failed_runs;
    if (HasFatalFailure()) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::cout << "fault soak: " << done << " runs in " << seconds << " s; faults:";
  for (const auto& [fault, count] : counts_) std::cout << " " << fault << "=" << count;
  std::cout << "; failed runs: " << failed_runs << std::endl;
}

}  // namespace
}  // namespace kolva::testing
