// kolva-window-probe.exe: what tests/wine/window.sh cannot see from the X
// server in kolva-prog.exe's window, printed one control a line:
//   kolva-window-probe controls   every control, in the system's order of
//                                 siblings (the order Tab follows)
//   kolva-window-probe focus      the control that has the keyboard focus
//   kolva-window-probe close      asks the window to close, as another
//                                 program or the system does (WM_CLOSE)
//   kolva-window-probe end-session
//                                 asks whether the session may end
//                                 (WM_QUERYENDSESSION) and prints the
//                                 window's answer, 1 or 0
// A line holds the control's class and text, then the class and text of the
// sibling just before it (where a screen reader looks for its caption),
// tab-separated, in UTF-8. Exits 1 while the window is not there.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

// Class and text of `w`; empty for none.
std::string describe(HWND w) {
  if (!w) return "\t";
  wchar_t name[256] = L"";
  GetClassNameW(w, name, 256);
  // WM_GETTEXT, as a screen reader asks, also across processes.
  wchar_t text[1024] = L"";
  SendMessageTimeoutW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                      nullptr);
  return utf8(name) + '\t' + utf8(text);
}

void print(HWND w) {
  std::printf("%s\t%s\n", describe(w).c_str(), describe(GetWindow(w, GW_HWNDPREV)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // LF only
  HWND window = FindWindowW(L"kolva_main_window", nullptr);
  if (!window || argc != 2) return 1;
  const std::string what = argv[1];
  if (what == "focus") {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return 1;
    print(info.hwndFocus);
    return 0;
  }
  if (what == "close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (what == "end-session") {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                             5000, &answer))
      return 1;
    std::printf("%d\n", answer ? 1 : 0);
    return 0;
  }
  if (what != "controls") return 1;
  EnumChildWindows(
      window,
      [](HWND w, LPARAM) -> BOOL {
        print(w);
        return TRUE;
      },
      0);
  return 0;
}
