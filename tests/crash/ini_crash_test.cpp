// The settings file survives a writer killed at any moment: a process that
// records the port over and over is killed again and again, and after every
// kill "KVAT.ini" is there, whole, holding one of the values written and
// every other line as it was. Each writer reports every finished write
// through a pipe, so that a kill always comes after at least one, however
// slow the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "ini_file.h"
#include "temp_dir.h"

namespace kolva {
namespace {

constexpr int kKills = 200;
// How many writes a writer reports before the killer picks its moment.
constexpr int kMostWritesBeforeKill = 3;
// Spreads the kill over the write that follows the last one reported: the
// correctness of what is checked does not depend on it.
constexpr auto kLongestKillDelay = std::chrono::microseconds(2000);

const std::string kPlaceholder = "@";
// The file around the one value the writer changes: a comment, other
// sections and keys, blank lines, CR LF line ends.
const std::string kTemplate =
    "; written by hand\r\n[Other]\r\nPort=1\r\n\r\n[KVAT]\r\n; the cable\r\nPort=" + kPlaceholder +
    "\r\nSpeed=5\r\n\r\n[Tail]\r\nx=y\r\n";

std::string with_port(const std::string& port) {
  std::string text = kTemplate;
  return text.replace(text.find(kPlaceholder), kPlaceholder.size(), port);
}

// The n-th value the writers record; their lengths differ, so a file mixed
// from two writes could not pass for either.
std::string port_name(long n) {
  return "\\\\.\\COM" + std::to_string(n % 100 + 1) +
         std::string(static_cast<std::size_t>(n % 7), 'x');
}

// Records values `first`, `first + 1`, ... and reports each finished write
// with one byte on `done`.
[[noreturn]] void write_forever(const std::filesystem::path& file, long first, int done) {
  try {
    IniFile ini(file);
    for (long n = first;; ++n) {
      ini.WriteString("KVAT", "Port", port_name(n));
      if (::write(done, "w", 1) != 1) std::_Exit(3);
    }
  } catch (...) {
    std::_Exit(2);  // a write failed: the parent sees the exit instead of a kill
  }
}

// Reads reports until `count` have come or the writer has gone; gives how many came.
long read_reports(int from, long count) {
  long reports = 0;
  char buffer[64];
  while (reports < count) {
    const ssize_t got = ::read(from, buffer, std::min<std::size_t>(sizeof buffer, count - reports));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reports += got;
  }
  return reports;
}

TEST(IniCrash, KilledWriterNeverLeavesTheFileBroken) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.write("KVAT.ini", with_port(port_name(0)));

  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> writes_first(1, kMostWritesBeforeKill);
  std::uniform_int_distribution<long> delay_us(0, kLongestKillDelay.count());
  std::set<std::string> seen;
  long first = 1;
  for (int kill = 1; kill <= kKills; ++kill) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0) << "fork";
    if (writer == 0) {
      ::close(pipe_ends[0]);
      write_forever(file, first, pipe_ends[1]);
    }
    ::close(pipe_ends[1]);
    long reported = read_reports(pipe_ends[0], writes_first(rng));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    reported += read_reports(pipe_ends[0], std::numeric_limits<long>::max());
    ::close(pipe_ends[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ASSERT_GE(reported, 1);

    // The last write reported, or the one after it if the kill came between
    // its rename and its report; nothing older, nothing mixed.
    const std::string text = dir.read("KVAT.ini");
    const std::string port = IniFile(file).ReadString("KVAT", "Port", "(none)");
    const long last = first + reported - 1;
    ASSERT_TRUE(port == port_name(last) || port == port_name(last + 1))
        << "after kill " << kill << ": " << port << ", last reported " << port_name(last);
    ASSERT_EQ(text, with_port(port)) << "after kill " << kill;
    seen.insert(port);
    first = last + 2;
  }
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    leftovers += entry.path().filename() != "KVAT.ini";
  std::cout << kKills << " writers killed; " << seen.size() << " different values found; "
            << leftovers << " unfinished temporary files left" << std::endl;
  // Each writer clears what the killed ones left; only the last one's may remain.
  EXPECT_LE(leftovers, 1);
}

}  // namespace
}  // namespace kolva
