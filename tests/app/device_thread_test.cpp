// The device thread: start-up first, jobs in arrival order, errors shown and
// survived, and the 500 ms monitor.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "app_fixture.h"
#include "device_thread.h"

namespace kolva::testing {
namespace {

using namespace std::chrono_literals;

// The host is called from the device thread while the test reads it.
class LockedHost : public FormHost {
 public:
  void ShowMessage(const std::string& text) override { add(messages_, text); }
  void ShowError(const std::string& text) override { add(errors_, text); }
  void OpenUrl(const std::string&) override {}
  void CloseWindow() override {}
  void Changed(const FormState&) override {}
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
  std::unique_ptr<DeviceThread> start_thread() {
    start_sim();
    record_port(sim().port());
    FormEnvironment env;
    env.working_dir = dir_;
    return std::make_unique<DeviceThread>(locked_host_, env);
  }
  LockedHost locked_host_;
};

// Waits up to `limit` for `done`; only guards against a hang.
template <typename F>
bool eventually(F done, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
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

TEST_F(DeviceThreadTest, MonitorTicksEveryHalfSecond) {
  auto thread = start_thread();

  ASSERT_TRUE(eventually([&] { return sim().commands("S").size() >= 2; }))
      << "the monitor checks for the device every 500 ms";
  std::string status;
  thread->run([&](TForm1& f) { status = f.state().status_lbl.caption; });
  EXPECT_EQ(status, "Подключен: Zetlin Kolva 20");
}

TEST_F(DeviceThreadTest, TimerSwitchedBackOnWaitsAFullInterval) {
  auto thread = start_thread();
  ASSERT_TRUE(eventually([&] { return sim().commands("S").size() >= 1; }));
  // Let a tick pass, then hold the thread past the next due time inside a
  // handler that stops and restarts the timer, as an upload does.
  thread->run([&](TForm1& f) {
    std::this_thread::sleep_for(700ms);
    f.fw_but_updClick();  // nothing listed: ends at once, timer back on
  });
  sim().clear_log();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(sim().commands("S").empty()) << "no tick sooner than 500 ms after the restart";
  ASSERT_TRUE(eventually([&] { return !sim().commands("S").empty(); }));
}

}  // namespace
}  // namespace kolva::testing
