/*
 * Copies model state onto Qt widgets, mostly comparing first and writing only what differs, so
 * drawing the same state again changes little. The widget functions go through apply_control for
 * the enabled and hidden flags; menu items are actions, not widgets, and set their own. The two
 * item lists also block the widget's signals while they refill and reselect.
 */
#include "draw_controls.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QString>
#include <vector>

namespace kolva::gui {
namespace {

QString q(const std::string& text) {
  return to_qstring(text);
}

// The count is compared first, so text_at is called only for rows the widget has.
template <typename View, typename TextAt>
bool same_items(const View* w, const std::vector<std::string>& items, TextAt text_at) {
  if (w->count() != static_cast<int>(items.size())) return false;
  for (int i = 0; i < w->count(); ++i)
    if (text_at(i) != q(items[i])) return false;
  return true;
}

}  // namespace

QString to_qstring(const std::string& text) {
  return QString::fromStdString(text);
}

void apply_control(QWidget* w, const Control& c) {
  w->setEnabled(c.enabled);
  // isHidden() is the widget's own flag; isVisible() would also be false while a parent is hidden.
  if (w->isHidden() == c.visible) w->setHidden(!c.visible);
}

void apply_label(QLabel* w, const Label& label) {
  apply_control(w, label);
  const QString text = q(label.caption);
  if (w->text() == text) return;
  w->setText(text);
  w->adjustSize();  // labels size themselves to their text
}

void apply_items(QComboBox* w, const ItemList& list) {
  apply_control(w, list);
  const QSignalBlocker quiet(w);
  if (!same_items(w, list.items, [w](int i) { return w->itemText(i); })) {
    w->clear();
    for (const std::string& item : list.items) w->addItem(q(item));
  }
  // Compared after the refill, because adding the first item to an empty combo box makes it
  // current; -1 selects none.
  if (w->currentIndex() != list.item_index) w->setCurrentIndex(list.item_index);
}

void apply_items(QListWidget* w, const ItemList& list) {
  apply_control(w, list);
  const QSignalBlocker quiet(w);
  if (!same_items(w, list.items, [w](int i) { return w->item(i)->text(); })) {
    w->clear();
    for (const std::string& item : list.items) w->addItem(q(item));
  }
  // Both the current row and the selection show the model's index.
  const bool selected =
      list.item_index < 0 ? w->selectedItems().isEmpty() : w->item(list.item_index)->isSelected();
  if (w->currentRow() == list.item_index && selected) return;
  if (list.item_index < 0) {
    w->clearSelection();
    // Clearing the selection leaves the current row in place, so it is reset too.
    w->setCurrentRow(-1);
  } else {
    w->setCurrentRow(list.item_index);
  }
}

void apply_button(QPushButton* w, const Button& button) {
  apply_control(w, button);
  if (w->text() != q(button.caption)) w->setText(q(button.caption));
}

void apply_progress(QProgressBar* w, const ProgressBar& bar) {
  // An empty range would turn the bar into a busy indicator: show it empty instead.
  const bool empty = bar.max <= bar.min;
  const int max = empty ? bar.min + 1 : bar.max;
  if (w->minimum() != bar.min || w->maximum() != max) w->setRange(bar.min, max);
  // Set after the range, since a value outside it is ignored; min 0 and max 0 give the range 0 to
  // 1 and the value 0.
  w->setValue(empty ? bar.min : bar.position);
  apply_control(w, bar);
}

void apply_menu_item(QAction* action, const MenuItem& item) {
  if (!action->isSeparator() && action->text() != q(item.caption)) action->setText(q(item.caption));
  action->setEnabled(item.enabled);
  // setChecked emits toggled, not triggered.
  if (item.checkable && action->isChecked() != item.checked) action->setChecked(item.checked);
}

}  // namespace kolva::gui
