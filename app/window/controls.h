#pragma once
// The window's controls as plain state: what each shows, where, and whether it
// is visible and enabled. The GUI draws these; the handlers change them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolva {

struct Geometry {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;  // 0 for a label that sizes itself to its text
  bool operator==(const Geometry&) const = default;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class Parent { kWindow, kSplash, kSettings, kFirmware, kAbout, kStatus };

struct Control {
  std::string name;
  Parent parent = Parent::kWindow;
  Geometry geometry;
  bool visible = true;
  bool enabled = true;
  bool operator==(const Control&) const = default;
};

enum class FontWeight { kRegular, kBold };

struct Label : Control {
  std::string caption;
  FontWeight weight = FontWeight::kBold;
  bool underline = false;
  bool link = false;  // hand cursor, opens its caption when clicked
  bool operator==(const Label&) const = default;
};

struct Panel : Control {
  // Nothing: the system's button-face colour, as the status strip has.
  std::optional<Rgb> colour;
  bool operator==(const Panel&) const = default;
};

struct Image : Control {
  std::string picture;  // asset name
  bool operator==(const Image&) const = default;
};

struct Button : Control {
  std::string caption;
  bool operator==(const Button&) const = default;
};

// A pick-only drop-down list, or a list box; item_index -1 means none selected.
struct ItemList : Control {
  std::vector<std::string> items;
  // What each item is beyond its text, where the model says it (the file a
  // firmware version comes from); empty, or one an item.
  std::vector<std::string> hints;
  int item_index = -1;
  bool operator==(const ItemList&) const = default;
};

struct ProgressBar : Control {
  int min = 0;
  int max = 100;
  int position = 0;
  int step = 1;
  bool operator==(const ProgressBar&) const = default;
};

struct MenuItem {
  std::string name;
  std::string caption;  // "-" is a separator line
  std::string parent;   // name of the menu it opens under; empty on the menu bar
  bool enabled = true;
  // One of a choice, shown with a mark on the one in force (`checked`).
  bool checkable = false;
  bool checked = false;
  bool operator==(const MenuItem&) const = default;
};

struct Timer {
  bool enabled = true;
  int interval_ms = 500;
  unsigned starts = 0;  // counts each switch from off to on: the interval starts afresh
  bool operator==(const Timer&) const = default;
};

}  // namespace kolva
