#include "shutdown.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kolva {
namespace {

constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

void stop_in_time(DeviceThread& device, const std::function<bool()>& upload_running,
                  std::chrono::milliseconds patience) {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  // The watch is joined before this returns, so what it points at outlives
  // it; when it gives up, the process ends with it.
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    const auto is_stopped = [&] { return stopped; };
    if (changed.wait_for(lock, patience, is_stopped)) return;
    while (!changed.wait_for(lock, kPoll, is_stopped))
      if (!upload_running()) std::_Exit(0);
  });
  device.stop();
  {
    const std::lock_guard lock(mutex);
    stopped = true;
  }
  changed.notify_one();
  watch.join();
}

}  // namespace kolva
