// The operations on controls: each changes one thing the window shows and
// tells the host, only when something really changed.
#include <algorithm>

#include "form.h"

namespace kolva {

void TForm1::changed() {
  ++s_.revision;
  host_.changed(s_);
}

// Call after changed(), so that the stored revision is the one that closed the control: if
// disabling moves 7 to 8, locked_since refuses input seen at 7 and lets 8 through.
void TForm1::lock_out(const std::string& name) {
  lockouts_[name] = s_.revision;
}

void TForm1::set_caption(Label& label, const std::string& caption) {
  if (label.caption == caption) return;
  label.caption = caption;
  changed();
}

void TForm1::set_visible(Control& control, bool visible) {
  if (control.visible == visible) return;
  control.visible = visible;
  changed();
  if (!visible) lock_out(control.name);
}

void TForm1::set_enabled(Control& control, bool enabled) {
  if (control.enabled == enabled) return;
  control.enabled = enabled;
  changed();
  if (!enabled) lock_out(control.name);
}

void TForm1::set_enabled(MenuItem& item, bool enabled) {
  if (item.enabled == enabled) return;
  item.enabled = enabled;
  changed();
  if (!enabled) lock_out(item.name);
}

void TForm1::set_enabled(Timer& timer, bool enabled) {
  if (timer.enabled == enabled) return;
  timer.enabled = enabled;
  // Counts only switches from off to on; enabling a running timer has returned above.
  if (enabled) ++timer.starts;
  changed();
}

void TForm1::set_item_index(ItemList& list, int index) {
  // With three items, index 3 becomes -1, no selection.
  if (index < -1 || index >= static_cast<int>(list.items.size())) index = -1;
  if (list.item_index == index) return;
  list.item_index = index;
  changed();
}

void TForm1::clear_items(ItemList& list) {
  if (list.items.empty() && list.item_index == -1) return;
  list.items.clear();
  list.hints.clear();
  list.item_index = -1;
  changed();
  lock_out(list.name);  // a pick among the old items means nothing now
}

void TForm1::add_item(ItemList& list, const std::string& item, const std::string& hint) {
  list.items.push_back(item);
  // Hints stay empty until one is given, then blanks fill the earlier places: a first hint on the
  // third item resizes to 2 and appends, keeping indexes matched.
  if (!hint.empty() || !list.hints.empty()) {
    list.hints.resize(list.items.size() - 1);
    list.hints.push_back(hint);
  }
  changed();
  lock_out(list.name);
}

void TForm1::set_progress(int position) {
  auto& bar = s_.ProgressBar;
  // std::clamp is undefined when the upper bound is below the lower, hence the inner max.
  position = std::clamp(position, bar.min, std::max(bar.min, bar.max));
  if (bar.position == position) return;
  bar.position = position;
  changed();
}

void TForm1::set_progress_max(int max) {
  auto& bar = s_.ProgressBar;
  if (bar.max == max) return;
  bar.max = max;
  // Lowered here rather than through set_progress, so that one change is told, not two.
  bar.position = std::min(bar.position, std::max(bar.min, max));
  changed();
}

void TForm1::step_progress() {
  set_progress(s_.ProgressBar.position + s_.ProgressBar.step);
}

void TForm1::set_upload_running(bool running) {
  if (s_.upload_running == running) return;
  s_.upload_running = running;
  changed();
  // Needs the new flag already stored: it disables saving and loading while an upload runs.
  update_file_items();
}

}  // namespace kolva
