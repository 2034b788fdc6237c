// Start-up and the cable search, against a simulated cable.
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>

#include "app_fixture.h"
#include "ini_file.h"
#include "platform_error.h"

namespace kolva::testing {
namespace {

using StartupTest = AppTest;

// The caption expected where start-up got to no message of its own: no cable was found, or
// recording the found port failed.
const std::string kDesignedStatus = "Кабель подключен. Ожидаю устройство.";

// Reads the file anew on each call, so it shows what is on the disk and not what the form
// remembers. "0" is also the default, so it can mean that no port is recorded.
std::string recorded(const std::filesystem::path& ini) {
  return IniFile(ini).ReadString("KVAT", "Port", "0");
}

TEST_F(StartupTest, FirstRunFindsTheCableAndRecordsIt) {
  start_sim();
  // The first candidate does not exist, so the search has to get past a port that fails to open
  // before it reaches the simulated one.
  TForm1& f = make_form({"/dev/kolva-no-such-port", sim().port()});
  f.FormCreate();
  EXPECT_EQ(recorded(ini()), sim().port());
  EXPECT_NE(read_file("KVAT.ini").find("[KVAT]"), std::string::npos);
  EXPECT_EQ(ui().status_lbl.caption, "Шнурок найден на " + sim().port());
  EXPECT_TRUE(f.comport().com_is_open());
  EXPECT_EQ(lit_led(ui()), LED_RED);
  EXPECT_EQ(visible_panel(ui()), PANEL_SPLASH);
  EXPECT_TRUE(ui().TimerMy.enabled);
  EXPECT_EQ(ui().TimerMy.interval_ms, 500);
  EXPECT_TRUE(commands().empty()) << "the probe is no device command";
}

TEST_F(StartupTest, FirstRunWithoutCableWritesNothing) {
  // The port is there, but without the echo the probe does not take it for the cable, so the form
  // must end up with the port closed.
  start_sim({.faults = {.no_echo = true}});
  TForm1& f = make_form({sim().port()});
  f.FormCreate();
  EXPECT_FALSE(std::filesystem::exists(ini()));
  EXPECT_EQ(ui().status_lbl.caption, kDesignedStatus);
  EXPECT_FALSE(f.comport().com_is_open());
  EXPECT_EQ(lit_led(ui()), LED_RED);
}

TEST_F(StartupTest, RecordedPortOutcomes) {
  start_sim();
  struct Case {
    const char* what;
    std::string file;
    std::string status;
    bool open;
  };
  const Case cases[] = {
      {"port opens", "[KVAT]\r\nPort=" + sim().port() + "\r\n",
       "USB-cable подключен" + sim().port(), true},
      {"key in other case, spaces", "[kvat]\nport = " + sim().port() + "  \n",
       "USB-cable подключен" + sim().port(), true},
      {"port gone", "[KVAT]\r\nPort=/dev/kolva-no-such-port\r\n", "USB-cable не подключен", false},
      {"key missing", "[KVAT]\r\nOther=1\r\n", "USB-cable не подключен", false},
      {"plain file named 0", "[KVAT]\r\nPort=0\r\n", "USB-cable не подключен", false},
  };
  // Gives the last case a file that really exists under the recorded name, beside KVAT.ini, so
  // that it differs from a port that is gone.
  write_file("0", "not a port");
  for (const Case& c : cases) {
    write_file("KVAT.ini", c.file);
    // A working candidate is on offer in every case, yet the failing ones stay closed: once a
    // settings file exists, start-up tries the recorded port only and does not search.
    TForm1& f = make_form({sim().port()});
    f.FormCreate();
    EXPECT_EQ(ui().status_lbl.caption, c.status) << c.what;
    EXPECT_EQ(f.comport().com_is_open(), c.open) << c.what;
    EXPECT_EQ(read_file("KVAT.ini"), c.file) << c.what << ": start-up never writes";
    EXPECT_EQ(lit_led(ui()), LED_RED) << c.what;
    form_.reset();  // release the port for the next case
  }
}

TEST_F(StartupTest, UnwritableDirectoryReportsTheWriteError) {
  start_sim();
  write_file("blocker", "a file where a directory should be");
  // The working directory lies below a plain file, so it can neither exist nor be created. Unlike
  // removed write permission, this also fails for a privileged user.
  const FormEnvironment env = test_environment(dir_ / "blocker" / "work", {sim().port()});
  TForm1 f(host_, env);
  try {
    f.FormCreate();
    FAIL() << "the write error must end the handler";
  } catch (const PlatformError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write to " + (env.working_dir / "KVAT.ini").string());
  }
  // The error comes between finding the port and announcing it: the port is open, but the caption
  // of a successful first run has not been set.
  EXPECT_EQ(f.state().status_lbl.caption, kDesignedStatus);
  EXPECT_TRUE(f.comport().com_is_open()) << "the found port stays open";
  EXPECT_TRUE(f.state().TimerMy.enabled);
}

TEST_F(StartupTest, CableSearchRecordsTheNewPortAndForgetsTheDevice) {
  start_sim();
  TForm1& f = connected_form();
  ASSERT_EQ(f.device_code, 'H');
  sim::Simulator& second = start_sim();
  // The cable's own port is closed first, so it can be found again.
  std::vector<std::string> order = {second.port()};
  // With no candidates the search still closes the open port and does not open it again, while the
  // device code is left alone.
  f.mn_usb_searchClick();  // the form was made with no candidates
  EXPECT_EQ(f.device_code, 'H') << "a search that finds nothing changes nothing";
  EXPECT_FALSE(f.comport().com_is_open());

  TForm1& g = make_form(order);
  // No tick has identified a device for this form, so a code is put in by hand to give the search
  // something to forget.
  g.device_code = 'H';
  g.FormCreate();
  g.mn_usb_searchClick();
  EXPECT_EQ(ui().status_lbl.caption, "USB-cable найден");
  EXPECT_EQ(g.device_code, 0);
  EXPECT_EQ(recorded(ini()), second.port());
  EXPECT_TRUE(g.comport().com_is_open());
  // Ticks are called by hand here. With the code back at 0, this one identifies the device from
  // the start, beginning with "S".
  g.TimerMyTimer();
  EXPECT_EQ(ui().status_lbl.caption, "Подключен: Zetlin Kolva 20") << "identified anew";
  EXPECT_EQ(second.commands().front(), "S");
}

// KOLVA_TRACE: the window writes every byte on the wire to the file, in the
// lines `kolva-cli --trace` writes: "[   0.0012] > 53 ..." a run of bytes one
// way, a line of 24 at most, the rest on lines indented under it.
TEST_F(StartupTest, TraceFileHoldsEveryByteOnTheWire) {
  start_sim();
  // Records the port in the settings file first, because this form is built without make_form and
  // is given no candidates to search.
  record_port(sim().port());
  FormEnvironment env = test_environment(dir_);
  env.trace_file = dir_ / "wire.log";
  form_ = std::make_unique<TForm1>(host_, env);
  form().FormCreate();
  form().TimerMyTimer();  // identifies the device
  const std::size_t exchanges = commands().size();
  form_.reset();  // the last run is written at the end

  const std::regex first(R"(\[ *[0-9]+\.[0-9]{4}\] [<>]( [0-9A-F]{2}){1,24})");
  // Thirteen spaces are the width of "[   0.0012] >", so continued bytes line up under those of
  // the first line.
  const std::regex more(R"( {13}( [0-9A-F]{2}){1,24})");
  std::istringstream lines(read_file("wire.log"));
  std::size_t sent_runs = 0, received_runs = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_match(line, first) || std::regex_match(line, more)) << line;
    // The arrow is the character at index 12, after the bracketed time and a space. Only lines
    // that open with '[' start a run; indented ones continue it and must not be counted again.
    if (line.size() > 12 && line[0] == '[') ++(line[12] == '>' ? sent_runs : received_runs);
  }
  EXPECT_GE(exchanges, 4u) << "presence check and identification";
  // At least, not exactly: the cable probe is on the wire too but is not among the commands.
  EXPECT_GE(sent_runs, exchanges);
  EXPECT_GE(received_runs, exchanges);
}

TEST(FormEnvironmentTest, TraceFileComesFromKolvaTrace) {
  ::setenv("KOLVA_TRACE", "трасса.log", 1);
  // The variable is read on each call of of_process, which is why three calls in one process can
  // give three results.
  EXPECT_EQ(FormEnvironment::of_process().trace_file, std::filesystem::path("трасса.log"));
  ::setenv("KOLVA_TRACE", "", 1);
  EXPECT_TRUE(FormEnvironment::of_process().trace_file.empty()) << "empty: no trace";
  ::unsetenv("KOLVA_TRACE");
  EXPECT_TRUE(FormEnvironment::of_process().trace_file.empty());
}

}  // namespace
}  // namespace kolva::testing

namespace kolva::testing {
namespace {

// A settings file that is there but cannot be read is no first run: the
// status line says why, nothing is searched for or written, and each tick
// keeps saying so.
TEST_F(StartupTest, UnreadableSettingsFileIsToldAndNothingSearched) {
  start_sim();
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::string status;
  };
  const Case cases[] = {
      {"dangling link",
       [](const std::filesystem::path& p) {
         // Creating a link does not need its target, and the "gone" folder is never made, so the
         // name exists but leads nowhere.
         std::filesystem::create_symlink(p.parent_path() / "gone" / "KVAT.ini", p);
       },
       "Не удается прочитать KVAT.ini: ссылка ведет в никуда"},
      {"NUL byte",
       [](const std::filesystem::path& p) {
         // The length is given because a string built from the literal alone would end at the NUL,
         // which is the 14th byte.
         std::ofstream(p, std::ios::binary) << std::string("[KVAT]\r\nPort=\0\r\n", 15);
       },
       "Не удается прочитать KVAT.ini: в файле нулевой байт"},
      {"too large",
       [](const std::filesystem::path& p) {
         std::ofstream(p, std::ios::binary) << std::string(100 * 1024, ';');
       },
       "Не удается прочитать KVAT.ini: файл слишком велик"},
      {"directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       "Не удается прочитать KVAT.ini: это не файл"},
  };
  for (const Case& c : cases) {
    c.make(ini());
    TForm1& f = make_form({sim().port()});
    f.FormCreate();
    EXPECT_EQ(ui().status_lbl.caption, c.status) << c.what;
    EXPECT_FALSE(f.comport().com_is_open()) << c.what << ": no search";
    f.TimerMyTimer();
    EXPECT_EQ(ui().status_lbl.caption, c.status) << c.what;
    // Looks at the raw bytes and not at commands(), because a cable probe would not show up as a
    // command.
    EXPECT_TRUE(sim().received().empty()) << c.what;
    form_.reset();
    // remove_all also takes the directory case, and it removes a link itself without following it.
    std::filesystem::remove_all(ini());
  }
}

// "KVAT.ini" may be a link to a kept "KVAT.ini"; a link to a file of any other
// name is never written through: the search fails as for a read-only file.
TEST_F(StartupTest, SearchNeverWritesThroughALinkToAnotherFile) {
  start_sim();
  write_file("bashrc", "alias ls='ls -F'\n");
  std::filesystem::create_directory(dir_ / "kept");
  write_file("kept/KVAT.ini", "[KVAT]\r\nPort=0\r\n");
  for (const char* target : {"bashrc", "kept/KVAT.ini"}) {
    // A relative target is resolved from the folder that holds the link, so both names mean files
    // beside KVAT.ini.
    std::filesystem::create_symlink(target, ini());
    TForm1& f = make_form({sim().port()});
    // Neither target names a usable port and a settings file is present, so start-up searches for
    // nothing; the write tested here comes from the click alone.
    f.FormCreate();
    // Stays empty when nothing is thrown, which lets both targets share the call and be told apart
    // afterwards.
    std::string error;
    try {
      f.mn_usb_searchClick();
    } catch (const PlatformError& e) {
      error = e.what();
    }
    if (std::string(target) == "bashrc") {
      EXPECT_EQ(error, "Unable to write to " + ini().string());
      EXPECT_EQ(read_file("bashrc"), "alias ls='ls -F'\n");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(recorded(dir_ / "kept" / "KVAT.ini"), sim().port()) << "written through";
    }
    form_.reset();
    std::filesystem::remove(ini());
  }
}

}  // namespace
}  // namespace kolva::testing
