#pragma once
// The desktop around the window model on Windows: it hands the model's
// snapshots to the window thread, shows message boxes, opens the browser and
// closes the window. The model calls it on the device thread; everything it
// shows is shown on the window thread, through messages to the main window.
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "form_host.h"
#include "form_state.h"

namespace kolva::winui {

// The messages the host posts to the main window.
inline constexpr UINT kMsgState = WM_APP;     // a new snapshot waits in the host
inline constexpr UINT kMsgCall = WM_APP + 1;  // calls wait to run on the window thread

class WinHost : public FormHost {
 public:
  WinHost() = default;
  ~WinHost() override;
  WinHost(const WinHost&) = delete;
  WinHost& operator=(const WinHost&) = delete;

  // Starts delivering to `window`, beginning with the latest state reported so far.
  void attach(HWND window);
  // Nothing reaches the window any more, and a message box being waited for
  // is let go, so a closing window never holds up the device thread.
  void detach();
  // Whether the model's latest change left an upload running.
  bool upload_running() const;

  // On the window thread, for kMsgState: the latest snapshot, if one waits.
  std::optional<FormState> take_state();
  // On the window thread, for kMsgCall: runs the calls that wait.
  void run_calls();

  void ShowMessage(const std::string& text) override;
  void show_error(const std::string& text) override;
  void open_url(const std::string& url) override;
  void close_window() override;
  // Keeps only the latest state; at most one kMsgState waits in the queue.
  void changed(const FormState& state) override;

 private:
  // Runs `call` on the window thread, in order with everything else posted there.
  void on_window(std::function<void(HWND)> call);

  mutable std::mutex mutex_;
  std::condition_variable box_closed_;
  HWND window_ = nullptr;
  bool detached_ = false;  // the window has gone: nothing more is shown
  std::optional<FormState> pending_;
  bool state_posted_ = false;
  bool upload_running_ = false;
  std::deque<std::function<void(HWND)>> calls_;
  bool in_call_ = false;  // the window thread's own: a call is running
};

}  // namespace kolva::winui
