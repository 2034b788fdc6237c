#pragma once
// The device thread: it owns the window model and the port, and runs the
// model's handlers and the 500 ms monitor tick one at a time, in arrival
// order, so two exchanges with the device never interleave and the GUI thread
// never waits for the device.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "form.h"

namespace kolva {

// The text shown for an error no handler expects (anything but a
// PlatformError): a fault of the tool, which the user is asked to report.
std::string fault_text(const std::string& what, Language language = Language::kEnglish);

class DeviceThread {
 public:
  using Job = std::function<void(TForm1&)>;

  // Creates the model on the new thread and runs FormCreate there first.
  DeviceThread(FormHost& host, FormEnvironment env);
  ~DeviceThread();  // finishes the job at hand, then stops
  DeviceThread(const DeviceThread&) = delete;
  DeviceThread& operator=(const DeviceThread&) = delete;

  // Queues a handler; an error it raises is shown through the host.
  void post(Job job);
  // Queues a handler and waits until it has run (for tests and tools).
  void run(Job job);
  void stop();

  // Whether the window may close now: the model's answer, for the views.
  CloseGate& close_gate() { return *close_gate_; }

 private:
  void loop(FormHost& host, FormEnvironment env);
  void dispatch(FormHost& host, TForm1& form, const Job& job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::shared_ptr<CloseGate> close_gate_;
  std::thread thread_;
};

}  // namespace kolva
