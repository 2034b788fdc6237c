#pragma once
// Draws one control's model state onto its widget: shown or hidden, enabled,
// caption, items and selection. Drawing never emits a user-action signal.
#include <string>

#include "controls.h"

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QString;
class QWidget;

namespace kolva::gui {

QString to_qstring(const std::string& text);

void apply_control(QWidget* w, const Control& control);
// Labels size themselves to their text.
void apply_label(QLabel* w, const Label& label);
void apply_items(QComboBox* w, const ItemList& list);
void apply_items(QListWidget* w, const ItemList& list);
void apply_button(QPushButton* w, const Button& button);
void apply_progress(QProgressBar* w, const ProgressBar& bar);
void apply_menu_item(QAction* action, const MenuItem& item);

}  // namespace kolva::gui
