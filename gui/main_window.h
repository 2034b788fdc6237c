#pragma once
// The main window: widgets built once from the model's design and then kept in
// line with each snapshot of the model. The user's actions go to the device
// thread as jobs; the window never talks to the device and never waits for it.
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "close_gate.h"
#include "device_thread.h"
#include "form_state.h"
#include "qt_translations.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace kolva::gui {

class VersionList;

class MainWindow : public QMainWindow {
 public:
  // Hands a job to the device thread (tests may run it at once).
  using Poster = std::function<void(DeviceThread::Job)>;

  // `gate` is the model's answer to whether the window may close now.
  MainWindow(const FormState& design, Poster post, CloseGate& gate, QWidget* parent = nullptr);

  // Brings every widget in line with `state`. Drawing a state never runs a
  // handler of the model: only the user's own picks are forwarded.
  void apply(const FormState& state);
  // The snapshot drawn last.
  const FormState& shown() const { return shown_; }

  // The widget, or menu entry, drawing the model's control of that name.
  QWidget* control(const std::string& name) const;
  QAction* menu_action(const std::string& name) const;
  QWidget* client() const { return centralWidget(); }

  // Puts the client area (below the menu bar) at its designed place.
  void place();

  // Closes the window now, or, while an upload runs, as soon as it has ended,
  // however it ends; without a word (the system asked, not the user).
  void close_after_upload();
  // A close waits for the upload: the model's boxes are not shown meanwhile,
  // as nobody is there to answer them.
  bool ending() const { return close_waits_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build(const FormState& design);
  void build_panels(const FormState& design);
  void build_controls(const FormState& design);
  void build_menu(const FormState& design);
  void build_access(const FormState& design);
  void apply_names(const FormState& state);
  QWidget* parent_widget(Parent parent) const;
  template <typename W>
  W* add(const Control& control, W* widget);

  // The user's actions go to the model by the control's name, nothing more.
  void post_click(const std::string& name);
  void post_pick(const std::string& name, int index);

  // Asked again with each drawn state while a close waits for the upload.
  void retry_close();
  // Closes the boxes the model shows, so that it goes on to the upload's end.
  void close_model_boxes();

  Poster post_;
  CloseGate& gate_;
  // Qt's own words (Yes, No, the file dialog) follow the window's language.
  QtTranslations qt_words_;
  FormState shown_;
  bool close_waits_ = false;       // closing once the upload has ended
  bool quiet_close_ = false;       // a refused close shows no box
  QPointer<QMessageBox> refusal_;  // the refusal shown, while it stands
  std::map<std::string, QWidget*> controls_;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QFrame*> panels_;
  std::map<std::string, QLabel*> labels_;
  std::map<std::string, QLabel*> images_;
  std::map<std::string, QComboBox*> combos_;
  VersionList* versions_ = nullptr;
  QPushButton* fw_but_upd_ = nullptr;
  QPushButton* bt_ok_about_ = nullptr;
  QProgressBar* progress_ = nullptr;
  // Controls a caption describes, as it labels another one already.
  std::vector<std::pair<QWidget*, QLabel*>> described_by_;
};

}  // namespace kolva::gui
