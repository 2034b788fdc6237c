#pragma once
// What a screen reader is told of the window beyond each control's own
// caption: which caption names each list and each value shown, and the names
// of the controls that have no caption of their own (the lamp, the progress
// bar). Every view of the window draws these, so that all of them are read
// alike.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "form_state.h"

namespace kolva {

// The settings panel's lists in the order the keyboard reaches them: line
// by line, left to right, as they are read.
std::vector<const ItemList*> keyboard_order(const FormState& state);

// A caption and the control it names, by the controls' names.
struct CaptionFor {
  std::string_view caption;
  std::string_view control;
};

// Each list and value shown with the caption that names it. A list that stands beside another on
// its line is named by that line's caption.
std::vector<CaptionFor> captions_naming(const FormState& state);

// The spoken name of a control without a caption of its own, in the
// window's language: the lamp says the connection state, the progress bar
// what it counts. Nothing for any other control.
std::optional<std::string> accessible_name(const FormState& state, std::string_view control);

}  // namespace kolva
