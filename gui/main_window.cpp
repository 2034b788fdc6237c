#include "main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <set>

#include "draw_controls.h"
#include "fonts.h"
#include "form_access.h"
#include "item_height_delegate.h"
#include "version_list.h"
#include "window_host.h"

namespace kolva::gui {
namespace {

// A fixed-size window with a system menu, minimize and close, and no maximize.
constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// Labels on the red panels are drawn in the system window colour of the
// standard scheme.
const QColor kPanelLabelColour = Qt::white;

QString q(const std::string& text) {
  return to_qstring(text);
}

QColor colour(Rgb rgb) {
  return QColor(rgb.r, rgb.g, rgb.b);
}

// Alt alone puts the menu bar under the keyboard (the arrows walk it), as
// on Windows, whatever the desktop's style says.
class AltKeyMenuStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

}  // namespace

MainWindow::MainWindow(const FormState& design, Poster post, CloseGate& gate, QWidget* parent)
    : QMainWindow(parent, kWindowFlags), post_(std::move(post)), gate_(gate), shown_(design) {
  setFont(ui_font());
  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  setCentralWidget(client);
  build(design);
  // The client area keeps its designed size below the menu bar; the user cannot resize.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  apply(design);
}

QWidget* MainWindow::control(const std::string& name) const {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

QAction* MainWindow::menu_action(const std::string& name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// ---- building -----------------------------------------------------------

void MainWindow::build(const FormState& design) {
  build_panels(design);
  build_controls(design);
  build_menu(design);
  build_access(design);
}

QWidget* MainWindow::parent_widget(Parent parent) const {
  switch (parent) {
    case Parent::kWindow:
      return centralWidget();
    case Parent::kSplash:
      return panels_.at("pan_splash");
    case Parent::kSettings:
      return panels_.at("pan_settings");
    case Parent::kFirmware:
      return panels_.at("pan_fw_update");
    case Parent::kAbout:
      return panels_.at("pan_about");
    case Parent::kStatus:
      return panels_.at("pan_status");
  }
  return centralWidget();
}

template <typename W>
W* MainWindow::add(const Control& control, W* widget) {
  const Geometry& g = control.geometry;
  widget->setGeometry(g.left, g.top, g.width, g.height);
  widget->setObjectName(q(control.name));
  controls_[control.name] = widget;
  return widget;
}

void MainWindow::build_panels(const FormState& design) {
  // Created in this order, so the about panel lies on top until a panel is chosen.
  for (const Panel* panel : design.panels()) {
    auto* frame = add(*panel, new QFrame(parent_widget(panel->parent)));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setAutoFillBackground(true);
    if (panel->colour) {  // else the system's button face
      QPalette palette = frame->palette();
      palette.setColor(QPalette::Window, colour(*panel->colour));
      frame->setPalette(palette);
    }
    panels_[panel->name] = frame;
  }
}

void MainWindow::build_controls(const FormState& design) {
  for (const Image* image : design.images()) {
    auto* w = add(*image, new QLabel(parent_widget(image->parent)));
    w->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // from the top-left corner, not stretched
    w->setPixmap(QPixmap(QStringLiteral(":/assets/") + q(image->picture)));
    images_[image->name] = w;
  }

  for (const Label* label : design.labels()) {
    auto* w = add(*label, new QLabel(parent_widget(label->parent)));
    // Captions hold file and device texts: never markup, whatever they contain.
    w->setTextFormat(Qt::PlainText);
    w->setFont(ui_font(label->weight, label->underline));
    if (label->parent != Parent::kStatus) {
      QPalette palette = w->palette();
      palette.setColor(QPalette::WindowText, kPanelLabelColour);
      w->setPalette(palette);
    }
    if (label->link) {
      w->setCursor(Qt::PointingHandCursor);
      w->installEventFilter(this);
    }
    labels_[label->name] = w;
  }

  for (const ItemList* list : design.combos()) {
    auto* w = add(*list, new QComboBox(parent_widget(list->parent)));
    w->setFont(ui_font(FontWeight::kBold));
    w->setEditable(false);  // pick only
    w->setFrame(false);     // flat
    w->setItemDelegate(new ItemHeightDelegate(w));
    w->setMaxVisibleItems(8);
    // `activated` comes from the user's picks only, never from drawing a state.
    connect(w, &QComboBox::activated, this,
            [this, name = list->name](int index) { post_pick(name, index); });
    combos_[list->name] = w;
  }
  QWidget* previous = nullptr;
  for (const ItemList* list : keyboard_order(design)) {
    QWidget* w = combos_.at(list->name);
    if (previous) setTabOrder(previous, w);
    previous = w;
  }

  versions_ =
      add(design.fw_lst_av_vers, new VersionList(parent_widget(design.fw_lst_av_vers.parent)));
  versions_->setFont(ui_font(FontWeight::kBold));
  versions_->setFrameStyle(QFrame::Panel | QFrame::Sunken);  // no border line, a soft bevel
  versions_->setLineWidth(1);
  versions_->setUniformItemSizes(true);
  versions_->setItemDelegate(new ItemHeightDelegate(versions_));
  versions_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Drawing a state blocks this signal, so only the user's selections get
  // here. The model follows what the list shows selected, not the current
  // row, which the keyboard can move on its own.
  connect(versions_, &QListWidget::itemSelectionChanged, this,
          [this] { post_pick(shown_.fw_lst_av_vers.name, versions_->selected_row()); });

  fw_but_upd_ = add(design.fw_but_upd, new QPushButton(parent_widget(design.fw_but_upd.parent)));
  connect(fw_but_upd_, &QPushButton::clicked, this, [this] { post_click("fw_but_upd"); });
  // Enter presses the focused button, as Space does.
  fw_but_upd_->setAutoDefault(true);
  // The update button comes first in the panel's keyboard order, then the list.
  setTabOrder(fw_but_upd_, versions_);
  bt_ok_about_ = add(design.bt_ok_about, new QPushButton(parent_widget(design.bt_ok_about.parent)));
  connect(bt_ok_about_, &QPushButton::clicked, this, [this] { post_click("bt_ok_about"); });
  bt_ok_about_->setAutoDefault(true);

  // Over the status line, which it hides while shown.
  progress_ = add(design.ProgressBar, new QProgressBar(parent_widget(design.ProgressBar.parent)));
  progress_->setTextVisible(false);
  progress_->raise();
}

void MainWindow::build_menu(const FormState& design) {
  QMenuBar* bar = menuBar();
  bar->setFont(ui_font());
  const std::vector<const MenuItem*> items = design.all_menu_items();
  // An item that others open under is a menu: on the bar, or a submenu.
  std::set<std::string> opening;
  for (const MenuItem* item : items) opening.insert(item->parent);
  std::map<std::string, QMenu*> menus;
  std::map<std::string, QActionGroup*> choices;
  for (const MenuItem* item : items) {
    if (item->parent.empty() || opening.contains(item->name)) {
      QMenu* menu = item->parent.empty() ? bar->addMenu(q(item->caption))
                                         : menus.at(item->parent)->addMenu(q(item->caption));
      menu->setFont(ui_font());
      menus[item->name] = menu;
      actions_[item->name] = menu->menuAction();
      continue;
    }
    QMenu* menu = menus.at(item->parent);
    if (item->caption == "-") {
      actions_[item->name] = menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(q(item->caption));
    actions_[item->name] = action;
    if (item->checkable) {
      QActionGroup*& group = choices[item->parent];
      if (!group) group = new QActionGroup(menu);
      action->setCheckable(true);
      action->setChecked(item->checked);
      group->addAction(action);
    }
    connect(action, &QAction::triggered, this, [this, name = item->name] {
      // The mark stays where the model puts it: a choice only asks.
      for (const MenuItem* shown : shown_.all_menu_items())
        if (shown->checkable) apply_menu_item(actions_.at(shown->name), *shown);
      post_click(name);
    });
  }
}

// Without the mouse and without the eyes: each list and value is labelled by
// its caption (screen readers speak the caption a control is labelled by),
// and F10 or Alt brings the menu bar under the keyboard.
void MainWindow::build_access(const FormState& design) {
  for (const CaptionFor& pair : captions_naming(design)) {
    QLabel* caption = labels_.at(std::string(pair.caption));
    QWidget* named = control(std::string(pair.control));
    // A caption labels one control; a second one on its line (the voltage
    // beside the cutoff) is described by it instead.
    if (caption->buddy())
      described_by_.emplace_back(named, caption);
    else
      caption->setBuddy(named);
  }
  QMenuBar* bar = menuBar();
  auto* style = new AltKeyMenuStyle;
  style->setParent(bar);
  bar->setStyle(style);
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(f10, &QShortcut::activated, this, [bar] {
    const QList<QAction*> menus = bar->actions();
    if (!menus.isEmpty()) bar->setActiveAction(menus.first());
  });
}

// ---- drawing a state ----------------------------------------------------

void MainWindow::apply(const FormState& state) {
  qt_words_.follow(state.language);
  if (windowTitle() != q(state.caption)) setWindowTitle(q(state.caption));
  for (const Panel* panel : state.panels()) apply_control(panels_.at(panel->name), *panel);
  for (const Image* image : state.images()) apply_control(images_.at(image->name), *image);
  for (const Label* label : state.labels()) apply_label(labels_.at(label->name), *label);
  for (const ItemList* list : state.combos()) apply_items(combos_.at(list->name), *list);
  apply_items(versions_, state.fw_lst_av_vers);
  apply_button(fw_but_upd_, state.fw_but_upd);
  apply_button(bt_ok_about_, state.bt_ok_about);
  apply_progress(progress_, state.ProgressBar);
  apply_names(state);
  for (const MenuItem* item : state.all_menu_items())
    apply_menu_item(actions_.at(item->name), *item);
  shown_ = state;
  // The refusal stands only while the upload does.
  if (refusal_ && !state.upload_running && !gate_.upload_running()) refusal_->close();
  if (close_waits_) retry_close();
}

// The spoken names of the controls without a caption follow the language.
void MainWindow::apply_names(const FormState& state) {
  if (shown_.language == state.language && !progress_->accessibleName().isEmpty()) return;
  for (const Image* image : state.images())
    if (const auto name = accessible_name(state, image->name))
      images_.at(image->name)->setAccessibleName(q(*name));
  if (const auto name = accessible_name(state, state.ProgressBar.name))
    progress_->setAccessibleName(q(*name));
  for (const auto& [named, caption] : described_by_)
    named->setAccessibleDescription(caption->text());
}

// ---- the user's actions -------------------------------------------------

// The model decides, when the job's turn comes, whether the action still
// applies: a control greyed meanwhile refuses it.
void MainWindow::post_click(const std::string& name) {
  post_([name, seen = shown_.revision](TForm1& f) { f.user_clicks(name, seen); });
}

void MainWindow::post_pick(const std::string& name, int index) {
  post_([name, index, seen = shown_.revision](TForm1& f) { f.user_picks(name, index, seen); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  QWidget* site = control("about_site");
  if (site && watched == site && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && site->rect().contains(mouse->position().toPoint())) {
      post_click("about_site");
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// The model decides: the upload is never cut off by the window, from its
// first instant on, even before this window has drawn it; at any other time
// closing ends the application at once, writing nothing.
void MainWindow::closeEvent(QCloseEvent* event) {
  const std::optional<std::string> refusal =
      gate_.request_close(shown_.upload_running, shown_.language);
  if (!refusal) {
    close_waits_ = false;
    // Boxes go with the window; one the model waits for lets it go on.
    for (QMessageBox* box : findChildren<QMessageBox*>()) box->close();
    event->accept();
    return;
  }
  event->ignore();
  if (quiet_close_ || refusal_) return;
  refusal_ =
      new QMessageBox(QMessageBox::Information, q(kAppTitle), q(*refusal), QMessageBox::Ok, this);
  refusal_->setAttribute(Qt::WA_DeleteOnClose);
  refusal_->open();
}

// The geometry Qt sets is the window's inside, the frame's title bar above
// it: the client area lies the menu bar's height below its corner.
void MainWindow::place() {
  layout()->activate();
  const QPoint client = centralWidget()->pos();
  const ScreenPoint origin = window_origin(client.x(), client.y());
  setGeometry(origin.x, origin.y, width(), height());
}

void MainWindow::close_after_upload() {
  close_waits_ = true;
  retry_close();
}

void MainWindow::retry_close() {
  quiet_close_ = true;
  const bool closed = close();
  quiet_close_ = false;
  // A box the upload's ending shows would otherwise hold the model, and so
  // the close, until someone answered it.
  if (!closed) close_model_boxes();
}

void MainWindow::close_model_boxes() {
  for (QMessageBox* box : findChildren<QMessageBox*>())
    if (box != refusal_) box->close();
}

}  // namespace kolva::gui
