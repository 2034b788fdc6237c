#include "device_thread.h"

#include <exception>
#include <future>
#include <memory>

#include "platform_error.h"
#include "scope_exit.h"
#include "text_escape.h"

namespace kolva {

using Clock = std::chrono::steady_clock;

DeviceThread::DeviceThread(FormHost& host, FormEnvironment env)
    : close_gate_(env.close_gate),
      thread_([this, &host, env = std::move(env)]() mutable { loop(host, std::move(env)); }) {}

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

// A job dropped unrun (the thread stopping) breaks its promise, so nobody waits forever.
void DeviceThread::run(Job job) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post([&job, done](TForm1& form) {
    const ScopeExit signal([&] { done->set_value(); });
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
  std::lock_guard lock(mutex_);
  jobs_.clear();  // jobs that will never run let their waiters go
}

std::string fault_text(const std::string& what, Language language) {
  return filled("error_fault", language, {what});
}

// An error ends its handler, never the thread: it is shown and the loop goes
// on. The window's own errors are shown as they are; any other is a fault.
// The names an error holds (of files, packages, ports) are shown escaped.
void DeviceThread::dispatch(FormHost& host, TForm1& form, const Job& job) {
  try {
    job(form);
  } catch (const PlatformError& e) {
    host.show_error(escaped(e.in(form.state().language)));
  } catch (const std::exception& e) {
    host.show_error(escaped(fault_text(e.what(), form.state().language)));
  } catch (...) {
    host.show_error(fault_text("no description", form.state().language));
  }
}

void DeviceThread::loop(FormHost& host, FormEnvironment env) {
  TForm1 form(host, std::move(env));
  dispatch(host, form, [](TForm1& f) { f.FormCreate(); });

  // Like a desktop timer message, a due tick runs only when no other job waits,
  // and at most one tick is ever pending.
  auto interval = [&] { return std::chrono::milliseconds(form.state().TimerMy.interval_ms); };
  unsigned timer_starts = form.state().TimerMy.starts;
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

    // A timer switched back on (an upload does so at its end) counts its interval afresh.
    if (form.state().TimerMy.starts != timer_starts) {
      timer_starts = form.state().TimerMy.starts;
      next_tick = Clock::now() + interval();
    }
  }
}

}  // namespace kolva
