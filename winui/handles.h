#pragma once
// Ownership of the Win32 objects the view creates: each is released exactly
// once, when its owner goes.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace kolva::winui {

struct window_destroyer {
  void operator()(HWND window) const {
    // The system may have destroyed it already, with its parent or on close.
    if (IsWindow(window)) DestroyWindow(window);
  }
};
using unique_window = std::unique_ptr<std::remove_pointer_t<HWND>, window_destroyer>;

struct gdi_deleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using unique_font = std::unique_ptr<std::remove_pointer_t<HFONT>, gdi_deleter>;
using unique_brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, gdi_deleter>;
using unique_bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, gdi_deleter>;

}  // namespace kolva::winui
