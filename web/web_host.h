#pragma once
// The page around the window model: the model's snapshots and boxes go to
// the page's main thread, which never blocks. A box the model waits for
// (a message, a question, a file to open) is shown by the page, and its
// answer comes back by number, while the device thread waits for it.
//
// A new snapshot is told through a word in the program's memory that the
// page waits on, not by a call into the page: the device thread changes the
// model between two blocks of an upload, and a call would post a message
// from that thread in the middle of the exchange (which at times held the
// next block back by milliseconds).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "form_host.h"
#include "form_state.h"

namespace kolva::web {

// How the page shows a box; the same numbers in web/view.js.
enum class BoxKind : int { kMessage = 0, kError = 1, kQuestion = 2, kOpenFile = 3 };

class WebHost : public FormHost {
 public:
  // Files the model writes for the user to keep are put in `downloads` and
  // handed to the page; files the user picks come from the page.
  explicit WebHost(std::filesystem::path downloads);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // On the page's thread: copies the latest snapshot into `into` and says
  // so, if one has come since the last. Both copies keep their storage from
  // one snapshot to the next, so that handing one over costs the device
  // thread no allocation between two blocks of an upload.
  bool take_state(FormState& into);
  // Offers the latest snapshot once more: to a page that could not draw it,
  // or after a pick that may have changed nothing.
  void offer_again();
  // The word the page waits on: it counts the snapshots handed over.
  const std::atomic<std::uint32_t>& snapshots() const { return snapshots_; }
  // On the page's thread: the answer to box `id` (for a question true is
  // Yes; for a file, the file written into the program's files, or nothing).
  void answer(int id, bool yes, std::optional<std::filesystem::path> file = std::nullopt);
  // The page is going: nothing more is shown and every wait ends unanswered.
  void detach();

  // On the device thread after each of the user's actions: a settings file
  // the action saved is handed to the page as a download.
  void deliver_downloads();

  // FormHost, on the device thread.
  void ShowMessage(const std::string& text) override;
  void show_error(const std::string& text) override;
  void open_url(const std::string& url) override;
  void close_window() override;
  void changed(const FormState& state) override;
  bool ask_yes_no(const std::string& text) override;
  std::optional<std::filesystem::path> ask_file(FileDialog kind, const FileDialogWords& words,
                                                const std::filesystem::path& proposed) override;

 private:
  struct Answer {
    bool yes = false;
    std::optional<std::filesystem::path> file;
  };
  // Hands the page `state`, or the one it has again, and wakes it.
  void offer(const FormState* state);
  // Shows a box on the page and, unless it is an error, waits for its answer.
  std::optional<Answer> show(BoxKind kind, const std::string& text);

  const std::filesystem::path downloads_;
  std::mutex mutex_;
  std::condition_variable answered_;
  bool detached_ = false;
  FormState pending_;
  bool fresh_ = false;  // pending_ holds a snapshot the page has not taken
  std::atomic<std::uint32_t> snapshots_{0};
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                sizeof(std::atomic<std::uint32_t>) == 4);
  int next_box_ = 1;
  std::map<int, Answer> answers_;
  std::optional<std::filesystem::path> saved_;
};

}  // namespace kolva::web
