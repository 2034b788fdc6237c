#include "menu_keys.h"

namespace kolva::winui {

bool MenuKeys::opens_menu(const MSG& msg) {
  constexpr LPARAM kRepeat = 1 << 30;  // the key was already down
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (msg.lParam & kRepeat) return false;
      // Shift+F10 is the context menu's, not the menu bar's.
      armed_ =
          msg.wParam == VK_MENU || (msg.wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) == 0);
      return false;
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool opens = armed_ && (msg.wParam == VK_MENU || msg.wParam == VK_F10);
      armed_ = false;
      return opens;
    }
    default:
      return false;
  }
}

}  // namespace kolva::winui
