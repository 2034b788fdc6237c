// The device thread: start-up first, jobs in arrival order, errors shown and
// survived, and the 500 ms monitor.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "app_fixture.h"
#include "device_thread.h"
#include "shutdown.h"

namespace kolva::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = 1ms;
constexpr auto kTickInterval = 500ms;
// Held in a handler this long, the thread misses the monitor's next due time.
constexpr auto kPastTheNextTick = 700ms;

// The host is called from the device thread while the test reads it.
class LockedHost : public FormHost {
 public:
  void ShowMessage(const std::string& text) override { add(messages_, text); }
  void show_error(const std::string& text) override { add(errors_, text); }
  void open_url(const std::string&) override {}
  void close_window() override {}
  void changed(const FormState&) override {}
  std::vector<std::string> errors() {
    std::lock_guard lock(m_);
    return errors_;
  }

 private:
  void add(std::vector<std::string>& v, const std::string& text) {
    std::lock_guard lock(m_);
    v.push_back(text);
  }
  std::mutex m_;
  std::vector<std::string> messages_, errors_;
};

class DeviceThreadTest : public AppTest {
 protected:
  // The tool on its device thread, its recorded port the simulator's.
  std::unique_ptr<DeviceThread> start_thread(std::optional<Language> language = std::nullopt) {
    start_sim();
    record_port(sim().port());
    FormEnvironment env = test_environment(dir_);
    env.ui_language = language;
    return std::make_unique<DeviceThread>(locked_host_, env);
  }
  LockedHost locked_host_;
};

// Polls until `done` holds, however long a busy machine takes; a hang is
// the test run's time-out to catch.
template <typename F>
void eventually(F done) {
  while (!done()) std::this_thread::sleep_for(kPollInterval);
}

TEST_F(DeviceThreadTest, RunsStartUpThenJobsInOrderAndSurvivesErrors) {
  auto thread = start_thread();

  std::vector<int> order;
  thread->post([&](TForm1& f) {
    order.push_back(1);
    EXPECT_EQ(f.state().status_lbl.caption, "USB-cable подключен" + sim().port())
        << "start-up ran first";
  });
  thread->post([](TForm1&) { throw PlatformError("Unable to write to /x/KVAT.ini"); });
  thread->run([&](TForm1&) { order.push_back(2); });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(locked_host_.errors(), std::vector<std::string>{"Unable to write to /x/KVAT.ini"});
}

// An error the window does not expect is a fault of the program: its text is
// shown, with the request to report it, never an empty box.
TEST_F(DeviceThreadTest, UnexpectedErrorsShowTheirTextAndAskForAReport) {
  auto thread = start_thread(Language::kEnglish);
  thread->post([](TForm1&) { throw std::logic_error("vector::at"); });
  thread->post([](TForm1&) { throw 42; });
  thread->run([](TForm1&) {});
  const std::vector<std::string> errors = locked_host_.errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], fault_text("vector::at"));
  EXPECT_NE(errors[0].find("(vector::at)"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("(no description)"), std::string::npos) << errors[1];
  for (const std::string& e : errors) EXPECT_NE(e.find("Please report it"), std::string::npos) << e;
}

// Every error is shown in the window's language; the system's own reason
// follows as the system gave it.
TEST_F(DeviceThreadTest, ErrorsAreShownInTheWindowsLanguage) {
  auto thread = start_thread(Language::kRussian);
  thread->post([](TForm1&) { throw std::logic_error("vector::at"); });
  thread->post([](TForm1&) {
    throw FileWriteError(worded("error_cannot_write", {"/x/KVAT.ini"}),
                         std::make_error_code(std::errc::permission_denied));
  });
  thread->post([](TForm1&) { throw PlatformError(worded("error_list_index", {"-1"})); });
  thread->run([](TForm1&) {});
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  EXPECT_EQ(locked_host_.errors(),
            (std::vector<std::string>{fault_text("vector::at", Language::kRussian),
                                      "Не удается записать в /x/KVAT.ini (" + denied + ")",
                                      "Индекс списка вне границ (-1)"}));
  EXPECT_NE(locked_host_.errors()[0].find("Непредвиденная ошибка (vector::at)"), std::string::npos);
}

// The names an error holds (of files, packages, ports) are shown escaped, so
// no control character in one reaches the box.
TEST_F(DeviceThreadTest, ErrorsShowTheNamesTheyHoldEscaped) {
  auto thread = start_thread(Language::kEnglish);
  thread->post([](TForm1&) { throw PlatformError("Cannot open file x\x1b[2J\nforged.upd"); });
  thread->post([](TForm1&) { throw std::runtime_error("x\x1b[2J"); });
  thread->run([](TForm1&) {});
  EXPECT_EQ(
      locked_host_.errors(),
      (std::vector<std::string>{"Cannot open file x\\e[2J\\nforged.upd", fault_text("x\\e[2J")}));
}

TEST_F(DeviceThreadTest, MonitorTicksEveryHalfSecond) {
  auto thread = start_thread();

  eventually([&] { return sim().commands("S").size() >= 2; });  // the monitor's checks
  std::string status;
  thread->run([&](TForm1& f) { status = f.state().status_lbl.caption; });
  EXPECT_EQ(status, "Подключен: Zetlin Kolva 20");
}

TEST_F(DeviceThreadTest, TimerSwitchedBackOnWaitsAFullInterval) {
  auto thread = start_thread();
  eventually([&] { return sim().commands("S").size() >= 1; });
  // Let a tick pass, then hold the thread past the next due time inside a
  // handler that stops and restarts the timer, as an upload does. No tick
  // runs during a handler, so the count taken in it is exact.
  std::size_t checks_before = 0;
  Clock::time_point before_restart;
  thread->run([&](TForm1& f) {
    std::this_thread::sleep_for(kPastTheNextTick);
    checks_before = sim().commands("S").size();
    before_restart = Clock::now();
    f.fw_but_updClick();  // nothing listed: ends at once, timer back on
  });
  eventually([&] { return sim().commands("S").size() > checks_before; });
  // Seen no sooner than it came, so a late look never makes this fail.
  EXPECT_GE(Clock::now() - before_restart, kTickInterval)
      << "no tick sooner than 500 ms after the restart";
}

// Ending the application: an idle thread stops and the caller goes on; one
// held in a long job (and no upload) makes the process end from the stop
// itself, with nothing left running that points at the caller.
TEST(StopInTime, ReturnsOnceStoppedOrEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // No settings file and no port: nothing is opened.
  const FormEnvironment env = test_environment(dir.path());
  LockedHost host;
  {
    DeviceThread idle(host, env);
    idle.run([](TForm1&) {});
    stop_in_time(idle, [] { return false; });
  }
  EXPECT_EXIT(
      {
        DeviceThread held(host, env);
        std::promise<void> started;
        std::promise<void> never;
        held.post([&](TForm1&) {
          started.set_value();
          never.get_future().wait();
        });
        started.get_future().wait();  // the job is under way, not only queued
        stop_in_time(
            held, [] { return false; }, 10ms);
        std::_Exit(99);  // not reached: the stop ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kolva::testing
