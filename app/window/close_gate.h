#pragma once
// Whether the window may close now, decided once for every view. An upload is
// never cut off by the window: while one runs, closing is refused with one
// sentence; once the window has agreed to close, no upload begins.
//
// The model marks its uploads here from the device thread; the views ask here
// from their own thread when the user (or the system) closes the window, so
// the answer holds from the upload's first instant, before any of it is drawn.
#include <mutex>
#include <optional>
#include <string>

#include "texts.h"

namespace kolva {

// The refusal as designed; the views show it in the window's language.
inline constexpr const char* kUploadRunningRefusal = russian("box_upload_running");

class CloseGate {
 public:
  // The view's question when the window is to close. `upload_shown` tells
  // whether the view still shows an upload running (it may lag behind the
  // model). Nothing when the window may close now, and from then on no upload
  // begins; else the refusal to show, in `language`.
  std::optional<std::string> request_close(bool upload_shown = false,
                                           Language language = Language::kRussian);

  // The model's side: false, beginning nothing, once the window agreed to close.
  bool begin_upload();
  void end_upload();
  bool upload_running() const;

 private:
  mutable std::mutex mutex_;
  bool upload_running_ = false;
  bool closing_ = false;
};

}  // namespace kolva
