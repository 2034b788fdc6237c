// Which port the tool talks through: the recorded name, the search after a
// lasting name that has gone, and the search when nothing is recorded.
#include "port_choice.h"

#include <gtest/gtest.h>

#include <vector>

#include "temp_dir.h"

namespace kolva {
namespace {

// On Linux the links in this directory are named after the device itself, so the name outlives
// replugging, while a ttyUSB number may go to another device.
const std::string kLasting = "/dev/serial/by-id/usb-Kolva_Test_Cable-if00-port0";

// A search takes place in two cases: nothing is recorded, or a lasting name fails to open because
// it is missing. The neighbouring rows change one condition each, the reason for the failure or
// the kind of name, and get kNoCable without a search.
TEST(PortChoice, TheRecordedNameThenTheSearchOnlyForALastingNameThatHasGone) {
  struct Case {
    const char* what;
    std::optional<std::string> recorded;
    ProbeOutcome outcome;  // how the recorded name fares
    // Has a meaning only beside kOpenFailed; the other rows fill it with kOther.
    OpenFailure failure;
    bool searched;
    std::string port;
  };
  // Differs from every recorded name in the table, so the chosen port alone tells whether it came
  // from the search.
  const std::string found = "/dev/ttyUSB1";
  const Case cases[] = {
      {"nothing recorded", std::nullopt, ProbeOutcome::kNotTried, OpenFailure::kOther, true, found},
      {"a lasting name that opens", kLasting, ProbeOutcome::kOpened, OpenFailure::kOther, false,
       kLasting},
      {"a lasting name whose cable answers", kLasting, ProbeOutcome::kCableAnswered,
       OpenFailure::kOther, false, kLasting},
      {"a lasting name that has gone", kLasting, ProbeOutcome::kOpenFailed, OpenFailure::kMissing,
       true, found},
      {"a lasting name the user may not open", kLasting, ProbeOutcome::kOpenFailed,
       OpenFailure::kAccessDenied, false, kNoCable},
      {"a lasting name without a cable", kLasting, ProbeOutcome::kNoCable, OpenFailure::kOther,
       false, kNoCable},
      {"a plain name that has gone", "/dev/ttyUSB0", ProbeOutcome::kOpenFailed,
       OpenFailure::kMissing, false, kNoCable},
      {"a Windows name that has gone", "\\\\.\\COM7", ProbeOutcome::kOpenFailed,
       OpenFailure::kMissing, false, kNoCable},
  };
  for (const Case& c : cases) {
    // The calls themselves are recorded, because a search that ran needlessly could still end with
    // the right port.
    std::vector<std::string> tried;
    int searches = 0;
    const PortChoice choice = choose_port(c.recorded, {.try_port =
                                                           [&](const std::string& name) {
                                                             tried.push_back(name);
                                                             return PortProbe{.port = name,
                                                                              .outcome = c.outcome,
                                                                              .failure = c.failure};
                                                           },
                                                       .search =
                                                           [&] {
                                                             ++searches;
                                                             return found;
                                                           }});
    // A recorded name is probed exactly once, also when it fails, and without one no port is
    // probed by name.
    EXPECT_EQ(tried.size(), c.recorded ? 1u : 0u) << c.what;
    EXPECT_EQ(searches, c.searched ? 1 : 0) << c.what;
    EXPECT_EQ(choice.searched, c.searched) << c.what;
    EXPECT_EQ(choice.port, c.port) << c.what;
    // An opened port is enough, even if no cable has answered on it yet; kNoCable counts as a
    // failure of the recorded name just as a failed open does.
    const bool served =
        c.outcome == ProbeOutcome::kOpened || c.outcome == ProbeOutcome::kCableAnswered;
    // Stays set when the search then finds another port, so a caller can still tell that the
    // recorded one failed.
    EXPECT_EQ(choice.recorded_failed.has_value(), c.recorded && !served) << c.what;
  }
}

TEST(PortChoice, NothingIsRecordedWithoutAName) {
  // "Port=0" stands for no port, the same as an empty value or no such key.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"[KVAT]\r\nPort=COM3\r\n", "COM3"},
      {"[KVAT]\r\nPort=0\r\n", std::nullopt},
      {"[KVAT]\r\nPort=\r\n", std::nullopt},
      {"[KVAT]\r\nLanguage=en\r\n", std::nullopt},
  };
  for (const auto& [file, port] : cases) {
    testing::TempDir dir;
    EXPECT_EQ(recorded_port(IniText::read(dir.write("KVAT.ini", file))), port) << file;
  }
  testing::TempDir empty;
  // A missing file is no error here; it reads as one that records nothing.
  EXPECT_EQ(recorded_port(IniText::read(empty.path() / "KVAT.ini")), std::nullopt);
}

}  // namespace
}  // namespace kolva
