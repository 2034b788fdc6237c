#include "win_host.h"

#include <shellapi.h>

#include "text.h"

namespace kolva::winui {

WinHost::~WinHost() {
  detach();
}

void WinHost::attach(HWND window) {
  window_ = window;
  WindowHost::attach();
}

bool WinHost::wake(Wake what) {
  return PostMessageW(window_, what == Wake::kState ? kMsgState : kMsgCall, 0, 0) != 0;
}

void WinHost::show_box(const std::string& text, Box kind) {
  const UINT icon = kind == Box::kError ? MB_ICONERROR : 0;
  MessageBoxW(window_, wide(text).c_str(), wide(kAppTitle).c_str(), MB_OK | icon);
}

void WinHost::open_address(const std::string& url) {
  ShellExecuteW(window_, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kolva::winui
