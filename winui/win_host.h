#pragma once
// The desktop around the window model on Windows: the shared host's wakes are
// messages posted to the main window, its boxes are the system's message
// boxes, addresses go to the shell.
#include <windows.h>

#include "window_host.h"

namespace kolva::winui {

// The messages the host posts to the main window.
inline constexpr UINT kMsgState = WM_APP;     // a new snapshot waits in the host
inline constexpr UINT kMsgCall = WM_APP + 1;  // calls wait to run on the window thread

class WinHost : public WindowHost {
 public:
  WinHost() = default;  // on the window thread
  ~WinHost() override;

  // Starts delivering to `window`, beginning with the latest state reported so far.
  void attach(HWND window);
  // The window closes once the upload has ended: the model's boxes are not
  // shown from now on, as nobody is there to answer them.
  void show_no_boxes() { ending_ = true; }

 protected:
  bool wake(Wake what) override;
  void show_box(const std::string& text, Box kind) override;
  void open_address(const std::string& url) override;
  void close() override { PostMessageW(window_, WM_CLOSE, 0, 0); }
  bool show_question(const std::string& text, Answer default_answer) override;
  // The common file dialogs, over the window.
  std::optional<std::filesystem::path> show_file_dialog(
      FileDialog kind, const FileDialogWords& words,
      const std::filesystem::path& proposed) override;

 private:
  HWND window_ = nullptr;  // set before the first wake, never changed after
  bool ending_ = false;    // the window thread's own
};

}  // namespace kolva::winui
