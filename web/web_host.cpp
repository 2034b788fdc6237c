#include "web_host.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "web_address.h"

namespace kolva::web {
namespace {

// A copy of `text` for the page, which frees it once read: the call reaches
// the page after this thread has gone on.
char* for_page(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

WebHost::WebHost(std::filesystem::path downloads) : downloads_(std::move(downloads)) {}

WebHost::~WebHost() {
  detach();
}

void WebHost::detach() {
  {
    std::lock_guard lock(mutex_);
    detached_ = true;
    fresh_ = false;
  }
  answered_.notify_all();
}

void WebHost::changed(const FormState& state) {
  offer(&state);
}

void WebHost::offer_again() {
  offer(nullptr);
}

void WebHost::offer(const FormState* state) {
  {
    std::lock_guard lock(mutex_);
    if (detached_) return;
    if (state) pending_ = *state;
    fresh_ = true;
  }
  snapshots_.fetch_add(1);
  emscripten_futex_wake(&snapshots_, INT_MAX);
}

bool WebHost::take_state(FormState& into) {
  std::lock_guard lock(mutex_);
  if (!fresh_) return false;
  into = pending_;
  fresh_ = false;
  return true;
}

void WebHost::answer(int id, bool yes, std::optional<std::filesystem::path> file) {
  {
    std::lock_guard lock(mutex_);
    answers_[id] = Answer{yes, std::move(file)};
  }
  answered_.notify_all();
}

std::optional<WebHost::Answer> WebHost::show(BoxKind kind, const std::string& text) {
  std::unique_lock lock(mutex_);
  if (detached_) return std::nullopt;
  const int id = kind == BoxKind::kError ? 0 : next_box_++;
  MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaPage"].box($0, $1, $2); }, id, static_cast<int>(kind),
                           for_page(text));
  if (id == 0) return std::nullopt;
  answered_.wait(lock, [&] { return detached_ || answers_.count(id) != 0; });
  const auto found = answers_.find(id);
  if (found == answers_.end()) return std::nullopt;
  Answer answer = std::move(found->second);
  answers_.erase(found);
  return answer;
}

// Modal, as the model expects: its thread waits until the user closed the box.
void WebHost::ShowMessage(const std::string& text) {
  show(BoxKind::kMessage, text);
}

void WebHost::show_error(const std::string& text) {
  show(BoxKind::kError, text);
}

bool WebHost::ask_yes_no(const std::string& text) {
  const auto answer = show(BoxKind::kQuestion, text);
  return answer && answer->yes;
}

// A file to save is written where the page picks it up as a download, under
// the name offered; a file to open is one the user picks in the page.
std::optional<std::filesystem::path> WebHost::ask_file(FileDialog kind,
                                                       const FileDialogWords& words,
                                                       const std::filesystem::path& proposed) {
  if (kind == FileDialog::kSave) {
    std::lock_guard lock(mutex_);
    if (detached_) return std::nullopt;
    saved_ = downloads_ / proposed.filename();
    return saved_;
  }
  const auto answer = show(BoxKind::kOpenFile, words.title);
  if (!answer) return std::nullopt;
  return answer->file;
}

void WebHost::deliver_downloads() {
  std::optional<std::filesystem::path> saved;
  {
    std::lock_guard lock(mutex_);
    saved.swap(saved_);
  }
  std::error_code ec;
  if (!saved || !std::filesystem::is_regular_file(*saved, ec)) return;
  MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaPage"].download($0); }, for_page(saved->string()));
}

void WebHost::open_url(const std::string& url) {
  if (!is_web_address(url)) return;
  MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaPage"].openAddress($0); }, for_page(url));
}

void WebHost::close_window() {
  MAIN_THREAD_ASYNC_EM_ASM({ Module["kolvaPage"].close(); });
}

}  // namespace kolva::web
