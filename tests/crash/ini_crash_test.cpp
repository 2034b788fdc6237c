// The settings file survives a writer killed at any moment: a process that
// records the port over and over is killed again and again, and after every
// kill "KVAT.ini" is there, whole, holding one of the values written and
// every other line as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "ini_file.h"
#include "temp_dir.h"

namespace kolva {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kKills = 200;
constexpr auto kTimeLimit = 60s;  // the kills stop early rather than run long
constexpr auto kLongestLife = 15ms;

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

// The n-th value the writer records; their lengths differ, so a file mixed
// from two writes could not pass for either.
std::string port_name(long n) {
  return "\\\\.\\COM" + std::to_string(n % 100 + 1) +
         std::string(static_cast<std::size_t>(n % 7), 'x');
}

[[noreturn]] void write_forever(const std::filesystem::path& file) {
  try {
    IniFile ini(file);
    for (long n = 0;; ++n) ini.WriteString("KVAT", "Port", port_name(n));
  } catch (...) {
    std::_Exit(2);  // a write failed: the parent sees the exit instead of a kill
  }
}

TEST(IniCrash, KilledWriterNeverLeavesTheFileBroken) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.write("KVAT.ini", with_port(port_name(0)));
  std::set<std::string> allowed;
  for (long n = 0; n < 100 * 7; ++n) allowed.insert(port_name(n));

  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> life_us(0, static_cast<int>(kLongestLife / 1us));
  std::set<std::string> seen;
  int kills = 0;
  const auto end = Clock::now() + kTimeLimit;
  while (kills < kKills && Clock::now() < end) {
    const pid_t writer = fork();
    ASSERT_GE(writer, 0) << "fork";
    if (writer == 0) write_forever(file);
    std::this_thread::sleep_for(std::chrono::microseconds(life_us(rng)));
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++kills;

    const std::string text = dir.read("KVAT.ini");
    ASSERT_FALSE(text.empty()) << "after kill " << kills;
    const std::string port = IniFile(file).ReadString("KVAT", "Port", "(none)");
    ASSERT_TRUE(allowed.contains(port)) << "after kill " << kills << ": " << port;
    ASSERT_EQ(text, with_port(port)) << "after kill " << kills;
    seen.insert(port);
  }
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    leftovers += entry.path().filename() != "KVAT.ini";
  std::cout << kills << " writers killed; " << seen.size() << " different values found; "
            << leftovers << " unfinished temporary files left" << std::endl;
  // Each writer clears what the killed ones left; only the last one's may remain.
  EXPECT_LE(leftovers, 1);
  EXPECT_GE(kills, 20) << "too few kills in the time allowed";
  EXPECT_GE(seen.size(), 2u) << "the writer was never caught after a write";
}

}  // namespace
}  // namespace kolva
