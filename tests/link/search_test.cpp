// The cable search over the candidate ports it is given, in search order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comport.h"
#include "link_helpers.h"
#include "protocol.h"
#include "scripted_port.h"
#include "simulator.h"

namespace kolva {
namespace {

using testing::hex;

const std::vector<std::uint8_t> kProbe = {0x4D, 0x73};

TEST(CableSearch, TheFirstAnsweringCandidateWinsAndStaysOpen) {
  sim::Simulator higher;
  sim::Simulator lower;
  Comport com;
  const std::vector<std::string> candidates = {"/dev/kolva-no-such-port", higher.port(),
                                               lower.port()};
  EXPECT_EQ(com.com_find_cable(candidates), higher.port());
  EXPECT_TRUE(com.com_is_open());
  EXPECT_TRUE(com.com_check_device());

  // The probe was consumed, and is no device command; the lower port was never touched.
  EXPECT_EQ(higher.commands(), std::vector<std::string>{"S"});
  const auto received = higher.received();
  ASSERT_GE(received.size(), kProbe.size());
  EXPECT_EQ(hex({received.data(), kProbe.size()}), hex(kProbe));
  EXPECT_TRUE(lower.received().empty());
}

TEST(CableSearch, WithNoCableItReturnsZeroAndLeavesNoPortItOpened) {
  sim::Simulator silent({.faults = {.no_echo = true}});
  Comport com;
  const std::vector<std::string> candidates = {silent.port(), "/dev/kolva-no-such-port"};
  EXPECT_EQ(com.com_find_cable(candidates), kNoCable);
  EXPECT_EQ(com.port_handle(), kNoPort);
  EXPECT_EQ(hex(silent.received()), hex(kProbe));
  // Closed and released: it opens again.
  Comport next;
  EXPECT_NE(next.com_open(silent.port(), kLineBaud), kNoPort);
}

TEST(CableSearch, WhenNothingOpensTheCurrentPortStays) {
  testing::SimulatedCable cable;
  ASSERT_TRUE(cable.opened);
  const PortHandle current = cable.com.port_handle();
  const std::vector<std::string> candidates = {"/dev/kolva-no-such-port"};
  EXPECT_EQ(cable.com.com_find_cable(candidates), kNoCable);
  EXPECT_EQ(cable.com.port_handle(), current);
  EXPECT_TRUE(cable.com.com_check_device());
}

// What a port returns for the probe, and whether the search takes it.
struct ProbeCase {
  const char* name;
  std::vector<testing::ReadStep> answer;
  std::size_t reads;  // the search stops reading at the first wrong byte
};

TEST(CableSearch, APortThatDoesNotReturnTheProbeIsClosedAgain) {
  const ProbeCase cases[] = {
      {"M then another byte", {0x4D, 0x53}, 2},
      {"M then silence", {0x4D, testing::kSilence}, 2},
      {"wrong first byte", {0x73, 0x73}, 1},
      {"silence", {testing::kSilence}, 1},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedPorts ports;
    testing::PortScript& wrong = ports.add("wrong");
    wrong.echo = false;
    wrong.reply.assign(c.answer.begin(), c.answer.end());
    ports.add("cable");
    Comport com(ports.opener());
    const std::vector<std::string> candidates = {"wrong", "cable"};

    EXPECT_EQ(com.com_find_cable(candidates), "cable");
    EXPECT_EQ(hex(wrong.written), hex(kProbe));
    EXPECT_EQ(wrong.reads.size(), c.reads);
    EXPECT_FALSE(wrong.is_open);
    EXPECT_TRUE(ports["cable"].is_open);
  }
}

TEST(CableSearch, TriesExactlyTheCandidatesGivenInOrder) {
  testing::ScriptedPorts ports;
  // Windows-style names; only some exist, none returns the probe.
  const std::vector<std::string> candidates = {"\\\\.\\COM100", "\\\\.\\COM12", "\\\\.\\COM2",
                                               "\\\\.\\COM1"};
  for (const std::string& name : {candidates[0], candidates[2]}) ports.add(name).echo = false;
  ports.add("\\\\.\\COM0");
  ports.add("\\\\.\\COM101");
  Comport com(ports.opener());

  EXPECT_EQ(com.com_find_cable(candidates), kNoCable);
  EXPECT_EQ(ports.open_attempts(), candidates);
  for (const std::string& name : {candidates[0], candidates[2]}) {
    EXPECT_EQ(ports[name].opens, 1) << name;
    EXPECT_FALSE(ports[name].is_open) << name;
  }
  EXPECT_EQ(ports["\\\\.\\COM0"].opens, 0);
  EXPECT_EQ(com.port_handle(), kNoPort);
}

// The search keeps how every candidate fared, so that a failed search can be
// explained port by port; the ports after the one that answered are not tried.
TEST(CableSearch, KeepsEachPortsReason) {
  testing::ScriptedPorts ports;
  ports.add("silent").echo = false;
  ports.add("cable");
  ports.add("after");
  Comport com(ports.opener());
  const std::vector<std::string> candidates = {"missing", "silent", "cable", "after"};
  ASSERT_EQ(com.com_find_cable(candidates), "cable");

  const std::vector<PortProbe>& probes = com.last_search();
  ASSERT_EQ(probes.size(), candidates.size());
  const ProbeOutcome expected[] = {ProbeOutcome::kOpenFailed, ProbeOutcome::kNoCable,
                                   ProbeOutcome::kCableAnswered, ProbeOutcome::kNotTried};
  for (std::size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(probes[i].port, candidates[i]);
    EXPECT_EQ(probes[i].outcome, expected[i]) << candidates[i];
  }
  EXPECT_EQ(probes[0].failure, OpenFailure::kMissing);
  EXPECT_EQ(com.current_port(), "cable");
  EXPECT_FALSE(com.last_open()) << "the search's opens are in its own record";

  // An open after the search is told apart from it; the search's record stays.
  EXPECT_EQ(com.com_open("missing", kLineBaud), kNoPort);
  ASSERT_TRUE(com.last_open());
  EXPECT_EQ(com.last_open()->outcome, ProbeOutcome::kOpenFailed);
  EXPECT_EQ(com.last_search().size(), candidates.size());
  EXPECT_EQ(com.current_port(), "cable") << "a failed open leaves the current port";
}

}  // namespace
}  // namespace kolva
