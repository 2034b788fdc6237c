/*
 * Two things cross from the model's thread to the window thread under one mutex: a single pending
 * snapshot, which a newer one overwrites, and a queue of calls run in arrival order. Either may be
 * filled before attach, which then posts the wakes that were held back. Questions travel as queued
 * calls too, their caller sleeping until an answer is stored or detach ends the wait.
 */
#include "window_host.h"

#include <memory>
#include <utility>

#include "web_address.h"

namespace kolva {

ScreenPoint window_origin(int client_dx, int client_dy) {
  // With a client area 8 pixels in and 50 down, the corner goes 8 left of kClientLeft and 50 above
  // kClientTop.
  return {kClientLeft - client_dx, kClientTop - client_dy};
}

WindowHost::WindowHost() : window_thread_(std::this_thread::get_id()) {}

WindowHost::~WindowHost() {
  detach();
}

void WindowHost::attach() {
  std::lock_guard lock(mutex_);
  // Detaching is final: a later attach changes nothing.
  if (detached_) return;
  attached_ = true;
  if (pending_ && !state_woken_) state_woken_ = wake(Wake::kState);
  if (!calls_.empty()) wake(Wake::kCalls);
}

void WindowHost::detach() {
  {
    std::lock_guard lock(mutex_);
    attached_ = false;
    detached_ = true;
    calls_.clear();
    pending_.reset();
  }
  box_closed_.notify_all();
}

void WindowHost::changed(const FormState& state) {
  std::lock_guard lock(mutex_);
  if (detached_) return;
  pending_ = state;
  // A wake that could not be posted leaves the flag false, so the next change tries again.
  if (attached_ && !state_woken_) state_woken_ = wake(Wake::kState);
}

std::optional<FormState> WindowHost::take_state() {
  std::lock_guard lock(mutex_);
  state_woken_ = false;
  std::optional<FormState> state;
  // Before attach the snapshot stays pending, and attach posts a wake for it.
  if (attached_) state.swap(pending_);
  return state;
}

void WindowHost::on_window(Call call) {
  std::lock_guard lock(mutex_);
  if (detached_) return;
  calls_.push_back(std::move(call));
  // One wake per call: each runs whatever waits, later ones find nothing.
  if (attached_) wake(Wake::kCalls);
}

std::size_t WindowHost::calls_waiting() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

void WindowHost::run_calls() {
  if (in_call_) return;
  in_call_ = true;
  for (;;) {
    Call call;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty() || !attached_) break;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    // Runs with the lock released, since a question's call takes the same mutex to store its
    // answer and a box's message loop may reach detach.
    call();
  }
  in_call_ = false;
}

template <typename T>
T WindowHost::wait_on_window(std::function<T()> modal, T gone) {
  // Asked on the window thread itself, waiting would never end: run it now.
  if (std::this_thread::get_id() == window_thread_) return modal();
  // Shared with the queued call, because detach can end the wait while the box is still open; the
  // late answer then still has somewhere to go.
  auto answer = std::make_shared<std::optional<T>>();
  on_window([this, modal, answer] {
    T result = modal();
    {
      std::lock_guard lock(mutex_);
      *answer = std::move(result);
    }
    box_closed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  // If the window went before the call was queued, detached_ is already set and this returns at
  // once.
  box_closed_.wait(lock, [&] { return answer->has_value() || detached_; });
  // An answer already stored wins over `gone`, even when the window has gone since.
  return answer->has_value() ? std::move(**answer) : std::move(gone);
}

// Modal, as the model expects: its thread waits until the user closed the box.
void WindowHost::ShowMessage(const std::string& text) {
  wait_on_window<bool>(
      [this, text] {
        show_box(text, Box::kMessage);
        return true;
      },
      false);
}

bool WindowHost::ask_yes_no(const std::string& text) {
  return wait_on_window<bool>([this, text] { return show_question(text, kDefaultAnswer); }, false);
}

std::optional<std::filesystem::path> WindowHost::ask_file(FileDialog kind,
                                                          const FileDialogWords& words,
                                                          const std::filesystem::path& proposed) {
  using Chosen = std::optional<std::filesystem::path>;
  return wait_on_window<Chosen>(
      [this, kind, words, proposed] { return show_file_dialog(kind, words, proposed); },
      std::nullopt);
}

// The error that ended a handler; the model's thread goes on at once.
void WindowHost::show_error(const std::string& text) {
  on_window([this, text] { show_box(text, Box::kError); });
}

void WindowHost::open_url(const std::string& url) {
  if (!is_web_address(url)) return;
  on_window([this, url] { open_address(url); });
}

void WindowHost::close_window() {
  on_window([this] { close(); });
}

}  // namespace kolva
