#pragma once
// The window's menu from the keyboard: F10, or Alt pressed and released on
// its own, whichever control has the focus. The system's default handling
// does this only for the keys it is handed, and a drop-down list keeps them
// from it (Wine's does), so the message loop asks here first.
#include <windows.h>

namespace kolva::winui {

class MenuKeys {
 public:
  // True for the key release that opens the menu; that message is then
  // the caller's to handle, not to dispatch.
  bool opens_menu(const MSG& msg);

 private:
  bool armed_ = false;  // F10 or Alt is down, and no other key came since
};

}  // namespace kolva::winui
