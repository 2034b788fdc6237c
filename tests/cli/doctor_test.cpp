// `doctor`, and the lasting port name `find --save` records: every port tried
// and explained, the exit code telling whether the cable and a device answer.
#include <fstream>

#include "cli_fixture.h"
#include "ini_file.h"
#include "protocol.h"

namespace kolva::testing {
namespace {

class DoctorTest : public CliTest {};

TEST_F(DoctorTest, ALinePerPortThenTheAdvice) {
  struct Case {
    const char* what;
    sim::Options options;
    int code;
    const char* sim_line;
    const char* advice;
    const char* state;
  };
  const char* const garbled_line =
      "the cable answers here; something behind it replies, but garbled";
  const char* const garbled_advice =
      "answers, and something behind it replies, but garbled: check that the controller is "
      "firmly connected and powered, and try again.";
  const Case cases[] = {
      {"cable and device",
       {},
       kDone,
       "the cable and a device answer here",
       "and the device behind it answer: the connection works.",
       "device_answered"},
      {"no device",
       {.faults = {.no_device = true}},
       kNoDevice,
       "the cable answers here, but no device does",
       "answers, but no device does",
       "cable_answered"},
      {"no cable",
       {.faults = {.no_echo = true}},
       kNoDevice,
       "opens fine; no cable answers on it",
       "No cable answered on any of the 2 serial ports",
       "no_cable"},
      // Garbled replies are something behind the cable, as info tells them,
      // whether every reply is garbled or only the reads of the device's code
      // or version, after a sound presence check.
      {"every reply garbled",
       {.faults = {.bad_check = true}},
       kNoDevice,
       garbled_line,
       garbled_advice,
       "device_garbled"},
      {"the code's read garbled",
       {.faults = {.garbled_params = {PARAM_DEVICE_CODE}}},
       kNoDevice,
       garbled_line,
       garbled_advice,
       "device_garbled"},
      {"the version's read garbled",
       {.faults = {.garbled_params = {PARAM_FW_MINOR}}},
       kNoDevice,
       garbled_line,
       garbled_advice,
       "device_garbled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_sim(c.options);
    const std::string missing = (dir_.path() / "no-such-port").string();
    ports_.insert(ports_.begin(), {missing, ""});
    const CliRun r = run({"doctor"});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.out.find(missing + ": no such port\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(sim().port() + " (Simulated cable): " + c.sim_line + "\n"),
              std::string::npos)
        << r.out;
    const std::string advice = c.code == kDone ? last_line(r.out) : r.err;
    EXPECT_NE(advice.find(c.advice), std::string::npos) << advice;
    if (c.code != kDone) {
      EXPECT_TRUE(one_sentence(r.err)) << r.err;
    }

    const CliRun j = run({"doctor", "--json"});
    EXPECT_EQ(j.code, c.code);
    EXPECT_EQ(j.json()["ports"][0]["state"], "missing");
    EXPECT_EQ(j.json()["ports"][1]["port"], sim().port());
    EXPECT_EQ(j.json()["ports"][1]["state"], c.state);
    EXPECT_NE(j.json()["advice"].get<std::string>().find(c.advice), std::string::npos);

    // info on the same port agrees on what is wrong.
    const CliRun info = run_on_sim({"info"});
    EXPECT_EQ(info.code, c.code) << info.err;
    if (std::string(c.state) == "device_garbled") {
      EXPECT_NE(info.err.find("garbled"), std::string::npos) << info.err;
    }
  }
}

TEST_F(DoctorTest, EveryPortIsTriedAndLeftClosed) {
  start_sim();
  sim::Simulator second;
  ports_.push_back({second.port(), ""});
  const CliRun r = run({"doctor"});
  EXPECT_EQ(r.code, kDone) << r.err;
  // The presence check, then the device's code and version, as info reads them.
  const Commands asked = kIdentify;
  EXPECT_EQ(sim().commands(), asked);
  EXPECT_EQ(second.commands(), asked);
  EXPECT_EQ(run({"doctor"}).code, kDone) << "nothing was left open or locked";
}

// A CH340 whose port brltty's udev rule takes as soon as it appears: the
// report names the adapter, the rule and the fix, in text and in JSON.
TEST_F(DoctorTest, NamesBrlttysRuleThatTakesTheAdapter) {
  start_sim({.faults = {.no_echo = true}});
  const std::filesystem::path root = dir_.path() / "system";
  const auto write = [&](const std::string& path, const std::string& text) {
    const std::filesystem::path at = root / std::filesystem::path(path).relative_path();
    std::filesystem::create_directories(at.parent_path());
    std::ofstream(at) << text;
  };
  write("/sys/bus/usb/devices/1-2/idVendor", "1a86\n");
  write("/sys/bus/usb/devices/1-2/idProduct", "7523\n");
  write("/usr/bin/brltty", "");
  write("/usr/lib/udev/rules.d/85-brltty.rules",
        "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
        "GOTO=\"brltty_usb_run\"\n");
  env_.system_root = root;

  const CliRun r = run({"doctor"});
  EXPECT_EQ(r.code, kNoDevice) << r.err;
  EXPECT_NE(r.out.find("1a86:7523 CH340 USB serial adapter: no serial port (taken by brltty "
                       "through its udev rule 85-brltty.rules)\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("claims adapters with these ids through its udev rule 85-brltty.rules"),
            std::string::npos)
      << r.err;

  const CliRun j = run({"doctor", "--json"});
  EXPECT_EQ(j.code, kNoDevice);
  const nlohmann::json json = j.json();
  const nlohmann::json& adapter = json["adapters_without_port"].at(0);
  EXPECT_EQ(adapter["chip"], "CH340");
  EXPECT_EQ(adapter["taken_by"], "brltty");
  EXPECT_EQ(adapter["brltty_rule"], "85-brltty.rules");
}

// A cable saved by its lasting name is found by it; once that name is gone
// (the adapter replugged elsewhere), the search finds the cable again.
TEST_F(DoctorTest, FindSaveRecordsTheLastingNameAndFallsBackToTheSearch) {
  start_sim();
  const std::filesystem::path root = dir_.path() / "system";
  const std::string tty = sim().port();  // /dev/pts/N, stood in for under the fake root
  std::filesystem::create_directories(root / "dev/pts");
  std::ofstream(root / std::filesystem::path(tty).relative_path());
  std::filesystem::create_directories(root / "dev/serial/by-id");
  const std::string stable = "/dev/serial/by-id/usb-Kolva_Cable_0001-if00-port0";
  std::filesystem::create_symlink("../../pts/" + std::filesystem::path(tty).filename().string(),
                                  root / std::filesystem::path(stable).relative_path());
  env_.system_root = root;

  CliRun r = run({"find", "--save", "--json"});
  ASSERT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(r.json()["port"], tty);
  EXPECT_EQ(r.json()["saved_port"], stable);
  EXPECT_EQ(IniFile(dir_.path() / "KVAT.ini").ReadString("KVAT", "Port", ""), stable);

  // The name does not exist on this machine: as after a replug, the search takes over.
  r = run({"info", "--json"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(r.json()["port"], tty);

  // Without a lasting name the port itself is recorded, as before.
  env_.system_root = dir_.path() / "no-system";
  r = run({"find", "--save"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(IniFile(dir_.path() / "KVAT.ini").ReadString("KVAT", "Port", ""), tty);
}

}  // namespace
}  // namespace kolva::testing
