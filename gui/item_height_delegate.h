#pragma once
// Draws list items at the designed fixed height (13 pixels) instead of the
// style's roomier default, so a list shows as many rows as designed.
#include <QStyledItemDelegate>

namespace kolva::gui {

inline constexpr int kItemHeight = 13;

class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kItemHeight);
    return size;
  }
};

}  // namespace kolva::gui
