// info, get, set, ports and find against a simulated device: what goes on
// the wire, what is printed, and how each failure ends.
#include <csignal>
#include <fstream>
#include <regex>

#include "cli_fixture.h"
#include "ini_file.h"

namespace kolva::testing {
namespace {

// Runs the commands against a simulated device and compares the printed text or JSON, the exit
// code and the exact commands on the wire. Options passed to start_sim set the device's raw
// parameter values or its faults, and the tests check how these come out as names and sentences.
// run_on_sim fixes the port, while tests about choosing or listing ports use run and alter ports_,
// env_ or KVAT.ini. Where a loop calls start_sim, each round gets a new simulator with its own log
// and port.
class DeviceTest : public CliTest {};

TEST_F(DeviceTest, InfoPrintsTheDeviceAndItsSettingsByName) {
  // Direction (id 4) is left out and so stays at 0, shown as forward. Id 5 counts tenths, which
  // makes 74 print as 7.4.
  start_sim({.device_code = 'H', .version = {1, 3}, .params = {{1, 3}, {2, 1}, {3, 2}, {5, 74}}});
  const CliRun r = run_on_sim({"info"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(r.err, "");
  // The output is compared whole, including the padding of every label to 13 columns and the order
  // of the lines.
  EXPECT_EQ(r.out, "port         " + sim().port() +
                       "\n"
                       "device       Zetlin Kolva 20 (code 72)\n"
                       "firmware     1.3\n"
                       "cutoff       volts\n"
                       "brake        soft\n"
                       "timing       22\n"
                       "direction    forward\n"
                       "user-cutoff  7.4\n");
  EXPECT_EQ(sim().commands(), in_order({kIdentify, kReadSettings}));
}

TEST_F(DeviceTest, InfoJsonIsOneObjectWithNamesAndValues) {
  // 'J' is code 74. The value 180 is the top of the user-cutoff range and must print as 18.0,
  // keeping the zero; brake 7 lies outside the named values, and cutoff is left at 0.
  start_sim({.device_code = 'J', .version = {2, 0}, .params = {{2, 7}, {5, 180}}});
  const CliRun r = run_on_sim({"info", "--json"});
  ASSERT_EQ(r.code, kDone) << r.err;
  const nlohmann::json j = r.json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["exit_code"], 0);
  EXPECT_EQ(j["port"], sim().port());
  EXPECT_EQ(j["device_code"], 74);
  EXPECT_EQ(j["device"], "Zetlin Kolva 70");
  EXPECT_EQ(j["firmware"], "2.0");
  EXPECT_EQ(j["settings"]["cutoff"], (nlohmann::json{{"name", "nixx"}, {"value", 0}}));
  EXPECT_EQ(j["settings"]["user-cutoff"]["name"], "18.0");
  EXPECT_TRUE(j["settings"]["brake"]["name"].is_null()) << "7 names no brake setting";
  EXPECT_EQ(j["settings"]["brake"]["value"], 7);
}

TEST_F(DeviceTest, CardAndDeviceWithoutFirmwareShowNoSettings) {
  // Two ways to have no settings: the code 'F', or a known code with version 0.0. In both, the
  // tool can tell from the identification alone.
  for (const sim::Options& options :
       {sim::Options{.device_code = 'F'}, sim::Options{.device_code = 'H', .version = {0, 0}}}) {
    start_sim(options);
    const CliRun info = run_on_sim({"info"});
    EXPECT_EQ(info.code, kDone);
    EXPECT_NE(info.out.find("settings     none"), std::string::npos) << info.out;
    // Equality with the identification shows that no setting was even asked for.
    EXPECT_EQ(sim().commands(), kIdentify);
    const CliRun set = run_on_sim({"set", "brake=soft"});
    // The argument itself is valid, so this ends as a refusal (1) and not as bad input (3).
    EXPECT_EQ(set.code, kRefused);
    EXPECT_TRUE(one_sentence(set.err)) << set.err;
    EXPECT_TRUE(sim().commands("W").empty());
  }
}

TEST_F(DeviceTest, SetWritesEachThenReadsItBack) {
  start_sim();
  const CliRun r = run_on_sim({"set", "cutoff=volts", "user-cutoff=12.5", "direction=backward"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(r.out, "cutoff       volts\nuser-cutoff  12.5\ndirection    backward\n");
  // Writes follow the order of the arguments, ids 1, 5, 4, and are not sorted by id as restore
  // does. 12.5 goes out as 125 tenths.
  EXPECT_EQ(sim().commands(),
            in_order({kIdentify, write_setting(1, 3), write_setting(5, 125), write_setting(4, 1)}));
}

TEST_F(DeviceTest, SetFailsWhenTheReadBackDiffers) {
  // Brake keeps its 1 (soft) whatever is written, while timing accepts its value, so one run
  // covers a setting that took and one that did not.
  start_sim({.params = {{2, 1}}, .faults = {.read_only_params = {2}}});
  const CliRun r = run_on_sim({"set", "timing=15", "brake=hard", "--json"});
  EXPECT_EQ(r.code, kRefused);
  EXPECT_TRUE(one_sentence(r.err)) << r.err;
  EXPECT_NE(r.err.find("brake read back as soft, not hard"), std::string::npos) << r.err;
  const nlohmann::json j = r.json();
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["exit_code"], kRefused);
  EXPECT_EQ(j["settings"]["brake"]["name"], "soft") << "what the device read back is shown";
  EXPECT_EQ(j["settings"]["timing"]["name"], "15");
  // Asserted because j is const, and indexing a const array past its end is undefined.
  ASSERT_EQ(j["differences"].size(), 1u);
  EXPECT_EQ(j["differences"][0]["setting"], "brake");
}

// A signal between two settings stops the writes there, and the sentence
// names what the device already took and what it did not.
TEST_F(DeviceTest, AnInterruptedSetNamesTheSettingsWritten) {
  // The count also fixes where the three settings split between written and not written.
  struct Case {
    std::size_t writes_before;  // acknowledged writes when the signal comes
    std::string says;
  };
  // With nothing written, the sentence gives no advice to repeat the command; after two of three
  // writes it does, and it names both groups.
  for (const Case& c :
       {Case{0,
             "Stopped by Ctrl-C before any setting was written; cutoff, brake and timing "
             "were not written."},
        Case{2,
             "Stopped by Ctrl-C after writing cutoff and brake; timing was not written: run "
             "the same command again to write the rest."}}) {
    start_sim();
    // Once the device is identified (S, R64, R65, R66) and the writes are made.
    env_.interrupted = [&] {
      // The moment is judged by the simulator's log and not by counting calls, so the test does
      // not depend on how often the tool asks. With writes_before 0 the fourth command is enough;
      // with 2, the signal also waits for the second write.
      const bool due =
          sim().commands().size() >= 4 && sim().commands("W").size() >= c.writes_before;
      return due ? SIGINT : 0;
    };
    const CliRun r = run_on_sim({"set", "cutoff=volts", "brake=hard", "timing=15"});
    // 130 is the shell convention for a program ended by a signal: 128 plus SIGINT, which is 2.
    EXPECT_EQ(r.code, 130);
    EXPECT_EQ(r.err, c.says + "\n");
    // A write sent after the signal would raise this count.
    EXPECT_EQ(sim().commands("W").size(), c.writes_before);
  }
}

TEST_F(DeviceTest, GetReadsOnlyTheNamedSettings) {
  // The two settings are asked for in descending id order, so both the output and the reads show
  // that get keeps the order of its arguments.
  start_sim({.params = {{4, 1}, {3, 1}}});
  const CliRun r = run_on_sim({"get", "direction", "timing"});
  EXPECT_EQ(r.code, kDone) << r.err;
  EXPECT_EQ(r.out, "direction    backward\ntiming       15\n");
  EXPECT_EQ(sim().commands(), in_order({kIdentify, {"R4", "R3"}}));
}

TEST_F(DeviceTest, ReadNotAnsweredEndsWithNoDevice) {
  // get is run without names and still comes to timing, and the sentence must say which read went
  // unanswered.
  start_sim({.faults = {.silent_params = {3}}});
  const CliRun r = run_on_sim({"get"});
  EXPECT_EQ(r.code, kNoDevice);
  EXPECT_NE(r.err.find("stopped answering (reading the timing)"), std::string::npos) << r.err;
}

TEST_F(DeviceTest, MissingCableOrDeviceIsToldApart) {
  struct Case {
    sim::Faults faults;
    std::string says;
  };
  // All three end with the same exit code, so the sentence alone tells the user where the
  // connection breaks: behind the cable, at the cable, or in the replies.
  for (const Case& c : {Case{{.no_device = true}, "answers, but no device does"},
                        Case{{.no_echo = true}, "No cable answered on"},
                        Case{{.bad_check = true}, "something behind it replies, but garbled"}}) {
    start_sim({.faults = c.faults});
    const CliRun r = run_on_sim({"info"});
    EXPECT_EQ(r.code, kNoDevice);
    EXPECT_TRUE(one_sentence(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// The link says why a port did not open; the sentence follows that reason.
TEST_F(DeviceTest, PortThatDoesNotOpenIsExplainedByItsReason) {
  struct Case {
    OpenFailure failure;
    const char* says;
  };
  for (const Case& c : {
           Case{OpenFailure::kAccessDenied, "lack permission to open /dev/ttyUSB0"},
           Case{OpenFailure::kMissing, "There is no serial port /dev/ttyUSB0"},
           Case{OpenFailure::kInUse, "is in use by another program"},
           Case{OpenFailure::kNotSerial, "cannot be opened as a serial port"},
           Case{OpenFailure::kOwnTerminal, "is a terminal that a session is using"},
       }) {
    // Takes the place of the real opening of a port, so the result does not depend on the serial
    // ports of the machine running the test. It holds c by reference and is therefore valid just
    // for this round.
    env_.opener = [&](const std::string&, std::uint32_t) -> OpenResult { return {c.failure}; };
    const CliRun given = run({"info", "--port", "/dev/ttyUSB0"});
    EXPECT_EQ(given.code, kNoDevice);
    EXPECT_TRUE(one_sentence(given.err)) << given.err;
    EXPECT_NE(given.err.find(c.says), std::string::npos) << given.err;
  }

  // Replaces the loop's opener before the next run, since that one refers to a c that no longer
  // exists.
  env_.opener = [](const std::string&, std::uint32_t) -> OpenResult {
    return {OpenFailure::kAccessDenied};
  };
  // Both ports fail for the same reason, and the search must name them together in its message.
  ports_ = {{"/dev/ttyUSB0", ""}, {"/dev/ttyUSB1", ""}};
  const CliRun searched = run({"find"});
  EXPECT_EQ(searched.code, kNoDevice);
  // dialout is the group that owns serial ports on many Linux systems, so the advice can be
  // followed as printed.
  EXPECT_NE(searched.err.find("dialout"), std::string::npos) << searched.err;
  EXPECT_NE(searched.err.find("permission to open /dev/ttyUSB0, /dev/ttyUSB1"), std::string::npos)
      << searched.err;
}

// --port first, then the port recorded in KVAT.ini, and a search only when
// nothing is recorded.
TEST_F(DeviceTest, PortChoice) {
  start_sim();
  const std::string missing = (dir_.path() / "no-such-port").string();

  // The port that cannot be opened comes first, so the search has to get past it to reach the
  // simulator.
  ports_ = {{missing, ""}, {sim().port(), ""}};
  CliRun r = run({"info", "--json"});
  EXPECT_EQ(r.code, kDone) << "no KVAT.ini: the search finds the cable";
  EXPECT_EQ(r.json()["port"], sim().port());

  IniFile(dir_.path() / "KVAT.ini").WriteString("KVAT", "Port", missing);
  // Drops what the search run sent, so that the empty log below speaks for the next run alone.
  sim().clear_log();
  r = run({"info"});
  // This holds for a plain path. A recorded /dev/serial/by-id name that is gone falls back to the
  // search, as DoctorTest checks.
  EXPECT_EQ(r.code, kNoDevice) << "a recorded port is used, not searched past";
  EXPECT_NE(r.err.find("the port recorded in KVAT.ini"), std::string::npos) << r.err;
  EXPECT_TRUE(sim().commands().empty());

  // KVAT.ini still names the missing port here, so success can come just from --port.
  r = run_on_sim({"info"});
  EXPECT_EQ(r.code, kDone) << "--port wins over KVAT.ini";

  // With no ports listed a search would find nothing, so the run below succeeds by the recorded
  // port alone.
  ports_.clear();
  IniFile(dir_.path() / "KVAT.ini").WriteString("KVAT", "Port", sim().port());
  r = run({"info"});
  EXPECT_EQ(r.code, kDone) << r.err;
}

TEST_F(DeviceTest, FindSaveRecordsThePortAsTheWindowDoes) {
  start_sim();
  ports_.insert(ports_.begin(), {(dir_.path() / "no-such-port").string(), ""});
  const CliRun r = run({"find", "--save"});
  EXPECT_EQ(r.code, kDone) << r.err;
  // The first line is the bare port name, so a script can take it without parsing.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), sim().port());
  // The fixture's system root holds no lasting name for this port, so the port itself is recorded.
  EXPECT_EQ(IniFile(dir_.path() / "KVAT.ini").ReadString("KVAT", "Port", ""), sim().port());
  EXPECT_TRUE(sim().commands().empty()) << "the search sends only the cable probe";

  // KVAT.ini now records a working port, yet find fails: it searches the listed ports and does not
  // fall back on the recorded one.
  ports_.clear();
  EXPECT_EQ(run({"find"}).code, kNoDevice);
}

TEST_F(DeviceTest, PortsListsDescriptionsAndProbesOnlyWhenAsked) {
  start_sim();
  ports_.insert(ports_.begin(), {(dir_.path() / "no-such-port").string(), ""});
  CliRun r = run({"ports", "--json"});
  EXPECT_EQ(r.code, kDone);
  // Index 1, as the missing port was put in front of the simulator's.
  EXPECT_EQ(r.json()["ports"][1]["description"], "Simulated cable");
  // Without --probe the key is left out, so a reader of the JSON can tell "not tried" from "no
  // answer".
  EXPECT_FALSE(r.json()["ports"][1].contains("cable"));
  EXPECT_TRUE(sim().received().empty()) << "listing touches no port";

  r = run({"ports", "--probe"});
  EXPECT_EQ(r.code, kDone);
  // Cuts the output from the simulator's port onward, so the marker is looked for after that port
  // and not beside the missing one, listed earlier.
  const std::string sim_line = r.out.substr(r.out.find(sim().port()));
  EXPECT_NE(sim_line.find("Simulated cable  <- the cable answers here"), std::string::npos)
      << r.out;
  // The first and last match coincide when there is one. Both would also be npos with no match at
  // all, which the check above rules out.
  EXPECT_EQ(r.out.find("answers here"), r.out.rfind("answers here")) << "one port answers";
}

TEST_F(DeviceTest, TraceShowsEveryByteWithTimeStamps) {
  start_sim();
  const CliRun r = run_on_sim({"get", "brake", "--trace"});
  ASSERT_EQ(r.code, kDone);
  // A time with four decimals in brackets, then > for sent or < for received bytes, then two-digit
  // hex groups. A successful run prints nothing else to the error stream, so each line has to
  // match.
  const std::regex line(R"(\[ *\d+\.\d{4}\] [<>]( [0-9A-F]{2})+)");
  std::istringstream lines(r.err);
  std::vector<std::string> trace;
  for (std::string l; std::getline(lines, l);) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    // Drops the time stamp, which differs from run to run, and keeps the direction and bytes.
    trace.push_back(l.substr(l.find(']') + 2));
  }
  // The probe and its echo, then the presence check with echo and reply.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], "> 4D 73");
  EXPECT_EQ(trace[1], "< 4D 73");
  EXPECT_EQ(trace[2], "> 55 4D 53 45 54 39");
  // The first six bytes repeat the request above, as the cable echoes what is sent; the device's
  // reply follows on the same line.
  EXPECT_EQ(trace[3], "< 55 4D 53 45 54 39 4D 4F 9C");
  EXPECT_EQ(trace.back(), "< 55 4D 52 02 30 D1 4D 00 4D") << "the read of brake, answered 0";
}

}  // namespace
}  // namespace kolva::testing
