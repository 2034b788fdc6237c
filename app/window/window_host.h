#pragma once
// What both windows' hosts share: the mailbox that hands the model's latest
// snapshot to the window thread, and the calls (message boxes, the browser,
// closing) that run there in order, a modal box holding the model's thread
// until the user closed it. A platform host adds only how it wakes its window
// thread and how it shows a box, opens an address and closes the window.
//
// The model calls the FormHost side on its own thread; take_state and
// run_calls run on the window thread, the one that created the host.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "form_host.h"
#include "form_state.h"

namespace kolva {

// Where a window's outer corner goes so that its client area stands at the
// designed place, for a window whose client area lies `client_dx`,
// `client_dy` pixels inside that corner (frame, title and menu bar).
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
ScreenPoint window_origin(int client_dx, int client_dy);

class WindowHost : public FormHost {
 public:
  // What a yes/no question answers when the user just presses Enter: the
  // questions come before writes to the device, so Enter writes nothing.
  enum class Answer { kYes, kNo };
  static constexpr Answer kDefaultAnswer = Answer::kNo;

  WindowHost();
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // The window exists: it is woken for the latest snapshot and for the calls
  // that wait, a box the model showed before the window was there included.
  void attach();
  // The window has gone: nothing more is shown, the calls that wait are
  // dropped and a box being waited for is let go, so a closing window never
  // holds up the model's thread.
  void detach();

  // On the window thread, when woken for a state: the latest snapshot, if one waits.
  std::optional<FormState> take_state();
  // On the window thread, when woken for calls: runs those that wait, in
  // order. A box shown by a call runs a message loop of its own, which may
  // wake this again: later calls then wait their turn rather than run inside it.
  void run_calls();
  // How many calls wait to run (for tests and diagnostics).
  std::size_t calls_waiting() const;

  // FormHost, on the model's thread.
  void ShowMessage(const std::string& text) final;
  void show_error(const std::string& text) final;
  void open_url(const std::string& url) final;
  void close_window() final;
  // Run on the window thread as a box is, the model's thread waiting for the
  // answer; a window that has gone answers no and chooses nothing.
  bool ask_yes_no(const std::string& text) final;
  std::optional<std::filesystem::path> ask_file(FileDialog kind, const FileDialogWords& words,
                                                const std::filesystem::path& proposed) final;
  // Keeps only the latest state; at most one wake for a state is outstanding.
  void changed(const FormState& state) final;

 protected:
  enum class Wake { kState, kCalls };
  enum class Box { kMessage, kError };
  // Asks the window thread to come for a state or for calls; called with the
  // host's lock held, so it must only post. False when nothing could be posted.
  virtual bool wake(Wake what) = 0;
  // On the window thread: a box with the application title. A kMessage box
  // is modal and returns when closed; a kError box may return at once.
  virtual void show_box(const std::string& text, Box kind) = 0;
  virtual void open_address(const std::string& url) = 0;
  virtual void close() = 0;
  // On the window thread: a modal box with Yes and No, `default_answer` the
  // one Enter gives; and a modal file dialog titled exactly `words.title`.
  // A host without them answers no and chooses nothing.
  virtual bool show_question(const std::string& text, Answer default_answer) {
    (void)text;
    (void)default_answer;
    return false;
  }
  virtual std::optional<std::filesystem::path> show_file_dialog(
      FileDialog kind, const FileDialogWords& words, const std::filesystem::path& proposed) {
    (void)kind;
    (void)words;
    (void)proposed;
    return std::nullopt;
  }

 private:
  using Call = std::function<void()>;
  // Queues `call` for the window thread; dropped once the window has gone.
  void on_window(Call call);
  // Runs `modal` on the window thread and waits for what it returns; `gone`
  // when the window went first.
  template <typename T>
  T wait_on_window(std::function<T()> modal, T gone);

  const std::thread::id window_thread_;
  mutable std::mutex mutex_;
  std::condition_variable box_closed_;
  bool attached_ = false;
  bool detached_ = false;
  std::optional<FormState> pending_;
  bool state_woken_ = false;
  std::deque<Call> calls_;
  bool in_call_ = false;  // the window thread's own: a call is running
};

}  // namespace kolva
