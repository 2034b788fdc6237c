#pragma once
// The window's one typeface: "MS Sans Serif" at 11 pixels where the system
// has it, else the closest sans-serif at hand.
#include <QFont>

#include "controls.h"

namespace kolva::gui {

inline constexpr int kFontPixelSize = 11;

QFont ui_font(FontWeight weight = FontWeight::kRegular, bool underline = false);

}  // namespace kolva::gui
