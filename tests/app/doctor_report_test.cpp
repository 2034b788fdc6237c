// The connection report as the window shows it: in English word for word the
// command line's report, in Russian from the same catalogue, whatever the
// ports' states; and only the ports there are.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "doctor_report.h"
#include "port_doctor.h"

namespace kolva::testing {
namespace {

PortReport port(std::string name, PortState state) {
  PortReport p;
  p.port = std::move(name);
  p.state = state;
  return p;
}

// One diagnosis for each sentence the report can end with, and every state
// of a port among their lines.
std::vector<Diagnosis> diagnoses() {
  std::vector<Diagnosis> all;
  const auto one = [&](PortReport p, bool adapter = false) {
    Diagnosis d;
    d.ports.push_back(std::move(p));
    d.usb_adapter_present = adapter;
    all.push_back(d);
  };
  for (PortState s :
       {PortState::kDeviceAnswered, PortState::kNoCable, PortState::kOpened, PortState::kNotTried,
        PortState::kMissing, PortState::kOwnTerminal, PortState::kInUse, PortState::kOther})
    one(port("/dev/ttyUSB0", s));
  PortReport cable = port("/dev/ttyUSB0", PortState::kCableAnswered);
  one(cable);
  cable.device_asked = true;
  cable.description = "USB Serial";
  one(cable, true);
  PortReport odd = port("/dev/ttyS4", PortState::kNotSerial);
  odd.system_error = 25;
  one(odd);
  one(port("/dev/ttyUSB0", PortState::kDeviceGarbled));
  PortReport held = port("/dev/ttyUSB0", PortState::kInUse);
  held.holder = Holder{412, "mini\x1b[2Jcom"};  // a name any user may give a process
  one(held);
  PortReport grabbed = port("/dev/ttyUSB0", PortState::kGrabbed);
  grabbed.holder = Holder{77, "ModemManager"};
  one(grabbed);
  grabbed.modem_manager_ignores = true;  // the udev rule keeps it off, yet it holds the port
  one(grabbed);
  grabbed.holder = Holder{78, "gpsd"};
  one(grabbed);
  for (bool listed : {false, true}) {
    PortReport denied = port("/dev/ttyUSB0", PortState::kAccessDenied);
    denied.group = "dialout";
    denied.listed_in_group = listed;
    denied.seat_access = listed;
    one(denied);
  }
  Diagnosis none;
  all.push_back(none);
  Diagnosis many;
  many.ports = {port("/dev/ttyS0", PortState::kNoCable), port("/dev/ttyS1", PortState::kMissing)};
  all.push_back(many);
  for (const char* grabber : {"", "brltty", "someapp"}) {
    Diagnosis adapter;
    adapter.adapters_without_port.push_back({0x1a86, 0x7523, "CH340", grabber});
    adapter.usb_adapter_present = true;
    all.push_back(adapter);
  }
  // The braille service's udev rule claims the adapter; Windows lists one
  // with a problem code, or disabled.
  const auto adapter = [&](UsbAdapter a) {
    Diagnosis d;
    d.adapters_without_port.push_back(std::move(a));
    d.usb_adapter_present = true;
    all.push_back(d);
  };
  adapter({.vendor = 0x1a86,
           .product = 0x7523,
           .chip = "CH340",
           .grabbed_by = "brltty",
           .brltty_rule = "85-brltty.rules"});
  for (const unsigned problem : {28u, 10u, kProblemDisabled}) {
    adapter({.vendor = 0x10c4, .product = 0xea60, .chip = "CP210x", .problem = problem});
    adapter({.vendor = 0x1234, .product = 0x0001, .chip = "USB", .problem = problem});
  }
  Diagnosis unknown;
  unknown.adapters_without_port.push_back({0x0403, 0x6001, "FTDI", ""});
  all.push_back(unknown);
  return all;
}

TEST(DoctorReport, EnglishIsTheCommandLinesReportWordForWord) {
  for (const Diagnosis& d : diagnoses())
    EXPECT_EQ(doctor_report(d, Language::kEnglish), report_text(d));
}

TEST(DoctorReport, RussianHoldsNoEnglishSentence) {
  for (const Diagnosis& d : diagnoses()) {
    const std::string ru = doctor_report(d, Language::kRussian);
    EXPECT_NE(ru, report_text(d));
    for (const char* english : {"the ", "The ", " no ", "try again", "plug", "answer"})
      EXPECT_EQ(ru.find(english), std::string::npos) << english << " in\n" << ru;
  }
}

// In a browser the page sees only the ports the user granted it and has no
// command line: a port that is gone or will not open sends the user back to
// the page's port chooser.
TEST(DoctorReport, ABrowsersReportSendsTheUserToThePortChooser) {
  for (PortState state : {PortState::kMissing, PortState::kNotSerial, PortState::kOther}) {
    for (Language language : {Language::kRussian, Language::kEnglish}) {
      Diagnosis d;
      d.ports.push_back(port("USB 1a86:7523", state));
      d.granted_ports_only = true;
      const std::string report = doctor_report(d, language);
      EXPECT_EQ(report.find("kolva-cli"), std::string::npos) << report;
      EXPECT_NE(report.find(text("web_choose_port", language)), std::string::npos) << report;
      EXPECT_NE(report.find("USB 1a86:7523"), std::string::npos) << report;
    }
  }
}

using DoctorWindowTest = AppTest;

// A first run without the cable records no port; the placeholder the window
// then opens in vain is no port of the system and is left out of the report.
TEST_F(DoctorWindowTest, TheFirstRunsPlaceholderIsNoPort) {
  const std::string missing = (dir_ / "ttyMissing").string();
  TForm1& f = make_form({missing});
  f.FormCreate();
  f.TimerMyTimer();  // the monitor tries the recorded port: none
  ASSERT_TRUE(f.user_clicks("mn_doctor"));
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0],
            missing + ": такого порта нет\nПоследовательного порта " + missing +
                " нет: подключите кабель или посмотрите, какие порты есть, командой "
                "`kolva-cli ports`.\n");
}

}  // namespace
}  // namespace kolva::testing
