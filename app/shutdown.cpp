/*
 * Runs the blocking stop on a helper thread, so that the caller can poll for its end and give up
 * once its patience is over.
 */
#include "shutdown.h"

#include <future>
#include <memory>
#include <thread>

namespace kolva {
namespace {

constexpr std::chrono::milliseconds kPoll{20};

}  // namespace

bool stop_in_time(DeviceThread& device, const std::function<bool()>& upload_running,
                  std::chrono::milliseconds patience) {
  auto stopped = std::make_shared<std::promise<void>>();
  auto done = stopped->get_future();
  std::thread stopper([&device, stopped] {
    device.stop();
    stopped->set_value();
  });
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (done.wait_for(kPoll) != std::future_status::ready) {
    // Past the deadline a running upload keeps the loop going; the first poll that finds it over,
    // with the thread still busy, gives up.
    if (std::chrono::steady_clock::now() >= deadline && !upload_running()) {
      stopper.detach();  // the process ends before it could finish
      return false;
    }
  }
  stopper.join();
  return true;
}

}  // namespace kolva
