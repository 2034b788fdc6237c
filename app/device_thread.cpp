#include "device_thread.h"

#include <exception>
#include <future>

namespace kolva {

using Clock = std::chrono::steady_clock;

DeviceThread::DeviceThread(FormHost& host, FormEnvironment env)
    : thread_([this, &host, env = std::move(env)]() mutable { loop(host, std::move(env)); }) {}

DeviceThread::~DeviceThread() {
  stop();
}

void DeviceThread::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void DeviceThread::run(Job job) {
  std::promise<void> done;
  auto finished = done.get_future();
  post([&job, &done](TForm1& form) {
    struct Signal {
      std::promise<void>& p;
      ~Signal() { p.set_value(); }
    } signal{done};
    job(form);
  });
  finished.wait();
}

void DeviceThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

// An error ends its handler, never the thread: it is shown and the loop goes on.
void DeviceThread::dispatch(FormHost& host, TForm1& form, const Job& job) {
  try {
    job(form);
  } catch (const std::exception& e) {
    host.ShowError(e.what());
  } catch (...) {
    host.ShowError("");
  }
}

void DeviceThread::loop(FormHost& host, FormEnvironment env) {
  TForm1 form(host, std::move(env));
  dispatch(host, form, [](TForm1& f) { f.FormCreate(); });

  // Like a desktop timer message, a due tick runs only when no other job waits,
  // and at most one tick is ever pending.
  auto interval = [&] { return std::chrono::milliseconds(form.state().TimerMy.interval_ms); };
  bool timer_was_enabled = form.state().TimerMy.enabled;
  Clock::time_point next_tick = Clock::now() + interval();

  for (;;) {
    Job job;
    bool tick = false;
    {
      std::unique_lock lock(mutex_);
      const bool timer_on = form.state().TimerMy.enabled;
      auto ready = [&] { return stopping_ || !jobs_.empty(); };
      if (timer_on)
        wake_.wait_until(lock, next_tick, ready);
      else
        wake_.wait(lock, ready);
      if (stopping_) return;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else if (timer_on && Clock::now() >= next_tick) {
        tick = true;
        next_tick += interval();
        if (next_tick <= Clock::now()) next_tick = Clock::now() + interval();
      }
    }
    if (job) dispatch(host, form, job);
    if (tick) dispatch(host, form, [](TForm1& f) { f.TimerMyTimer(); });

    // A timer switched back on counts its interval afresh.
    const bool timer_on = form.state().TimerMy.enabled;
    if (timer_on && !timer_was_enabled) next_tick = Clock::now() + interval();
    timer_was_enabled = timer_on;
  }
}

}  // namespace kolva
