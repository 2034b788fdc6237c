#include "win_host.h"

#include <shellapi.h>

#include <memory>
#include <utility>

#include "text.h"

namespace kolva::winui {

WinHost::~WinHost() {
  detach();
}

void WinHost::attach(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
  if (pending_ && !state_posted_) state_posted_ = PostMessageW(window_, kMsgState, 0, 0) != 0;
  if (!calls_.empty()) PostMessageW(window_, kMsgCall, 0, 0);
}

void WinHost::detach() {
  {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
    detached_ = true;
    calls_.clear();
  }
  box_closed_.notify_all();
}

bool WinHost::upload_running() const {
  std::lock_guard lock(mutex_);
  return upload_running_;
}

void WinHost::changed(const FormState& state) {
  std::lock_guard lock(mutex_);
  upload_running_ = state.upload_running;
  pending_ = state;
  if (!window_ || state_posted_) return;
  state_posted_ = PostMessageW(window_, kMsgState, 0, 0) != 0;
}

std::optional<FormState> WinHost::take_state() {
  std::lock_guard lock(mutex_);
  state_posted_ = false;
  std::optional<FormState> state;
  if (window_) state.swap(pending_);
  return state;
}

void WinHost::on_window(std::function<void(HWND)> call) {
  std::lock_guard lock(mutex_);
  // A box the model shows while it starts, before the window is there, waits
  // for it; after the window has gone nothing is shown.
  if (detached_) return;
  calls_.push_back(std::move(call));
  // One message per call: each kMsgCall runs whatever waits, later ones find
  // nothing and return.
  if (window_) PostMessageW(window_, kMsgCall, 0, 0);
}

void WinHost::run_calls() {
  // A box shown by a call runs its own message loop, which would dispatch the
  // next kMsgCall: later calls wait their turn rather than run inside it.
  if (in_call_) return;
  in_call_ = true;
  for (;;) {
    std::function<void(HWND)> call;
    HWND window = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty() || !window_) break;
      call = std::move(calls_.front());
      calls_.pop_front();
      window = window_;
    }
    call(window);
  }
  in_call_ = false;
}

// Modal, as the model expects: the device thread waits until the user closed it.
void WinHost::ShowMessage(const std::string& text) {
  auto closed = std::make_shared<bool>(false);
  on_window([this, text, closed](HWND window) {
    MessageBoxW(window, wide(text).c_str(), wide(kAppTitle).c_str(), MB_OK);
    {
      std::lock_guard lock(mutex_);
      *closed = true;
    }
    box_closed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  box_closed_.wait(lock, [&] { return *closed || detached_; });
}

// The error that ended a handler; the device thread goes on at once.
void WinHost::show_error(const std::string& text) {
  on_window([text](HWND window) {
    MessageBoxW(window, wide(text).c_str(), wide(kAppTitle).c_str(), MB_OK | MB_ICONERROR);
  });
}

void WinHost::open_url(const std::string& url) {
  // Only a web address goes to the shell, never a file or a program.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
  on_window([url](HWND window) {
    ShellExecuteW(window, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
}

void WinHost::close_window() {
  std::lock_guard lock(mutex_);
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

}  // namespace kolva::winui
