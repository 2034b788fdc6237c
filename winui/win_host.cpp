/*
 * Posts wakes to the main window's queue and returns at once, leaving the work to its message
 * loop. Boxes, questions and file dialogs instead hold the caller until the user answers. attach()
 * comes first, since it stores the handle the others use.
 */
#include "win_host.h"

#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "text.h"

namespace kolva::winui {

WinHost::~WinHost() {
  // Done here because virtual calls no longer reach this class once the base destructor runs.
  detach();
}

void WinHost::attach(HWND window) {
  // Stored before the base attaches: a message posted to a null handle goes to the calling
  // thread's queue, not a window.
  window_ = window;
  WindowHost::attach();
}

bool WinHost::wake(Wake what) {
  return PostMessageW(window_, what == Wake::kState ? kMsgState : kMsgCall, 0, 0) != 0;
}

void WinHost::show_box(const std::string& text, Box kind) {
  if (ending_) return;
  const UINT icon = kind == Box::kError ? MB_ICONERROR : 0;
  MessageBoxW(window_, wide(text).c_str(), wide(kAppTitle).c_str(), MB_OK | icon);
}

bool WinHost::show_question(const std::string& text, Answer default_answer) {
  const UINT enter = default_answer == Answer::kYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2;
  return MessageBoxW(window_, wide(text).c_str(), wide(kAppTitle).c_str(),
                     MB_YESNO | MB_ICONQUESTION | enter) == IDYES;
}

std::optional<std::filesystem::path> WinHost::show_file_dialog(
    FileDialog kind, const FileDialogWords& words, const std::filesystem::path& proposed) {
  // "Name\0pattern\0...\0\0", as the dialog takes its file types.
  const std::string types = words.settings_files + " (*.json)" + '\0' + "*.json" + '\0' +
                            words.all_files + " (*.*)" + '\0' + "*.*" + '\0' + '\0';
  // The embedded nulls must survive, so the conversion has to go by size, not stop at a
  // terminator.
  const std::wstring filter = wide(types);
  const std::wstring caption = wide(words.title);
  // Enough for the longest path the dialog hands back.
  constexpr std::size_t kNameChars = 32768;
  std::vector<wchar_t> name(kNameChars, L'\0');
  std::wstring folder;
  if (kind == FileDialog::kSave) {
    const std::wstring offered = proposed.filename().wstring();
    // copy() adds no terminator; stopping at 32767 characters leaves the buffer's last zero in
    // place.
    offered.copy(name.data(), std::min(offered.size(), kNameChars - 1));
    folder = proposed.parent_path().wstring();
  } else {
    folder = proposed.wstring();
  }
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_;
  // The dialog borrows these pointers, so the strings behind them must outlive the call.
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = caption.c_str();
  dialog.lpstrDefExt = L"json";
  dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                 (kind == FileDialog::kSave ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  const BOOL chosen =
      kind == FileDialog::kSave ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  // Cancelling and a dialog error both end here.
  if (!chosen) return std::nullopt;
  return std::filesystem::path(name.data());
}

void WinHost::open_address(const std::string& url) {
  ShellExecuteW(window_, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kolva::winui
