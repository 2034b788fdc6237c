#pragma once
// The firmware panel's version list: one selection, which the user can move
// but not take away. A plain single-selection view lets a Ctrl+click or
// Ctrl+Space clear it, which would leave the window showing no version while
// the model still holds the one the update would send.
#include <QListWidget>

namespace kolva::gui {

class VersionList : public QListWidget {
 public:
  using QListWidget::QListWidget;

  // The selected row, or -1 when none is.
  int selected_row() const {
    const QList<QListWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : row(items.front());
  }

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    const bool unselects = command.testFlag(QItemSelectionModel::Deselect) ||
                           command.testFlag(QItemSelectionModel::Toggle);
    return unselects ? QItemSelectionModel::NoUpdate : command;
  }
};

}  // namespace kolva::gui
