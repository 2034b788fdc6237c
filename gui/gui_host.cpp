#include "gui_host.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "main_window.h"
#include "utf8_path.h"

namespace kolva::gui {

// The wakes are queued signals connected here, on the GUI thread: what a wake
// leaves in the queue is then made by Qt itself, and the slots run on the GUI
// thread, in order with everything else posted there, and not at all once the
// host is gone. (A queued lambda would instead be built on the device thread
// and read on the GUI thread, behind Qt's queue lock.)
GuiHost::GuiHost() {
  connect(
      this, &GuiHost::state_waiting, this,
      [this] {
        if (auto state = take_state(); state && window_) window_->apply(*state);
      },
      Qt::QueuedConnection);
  connect(
      this, &GuiHost::calls_waiting, this, [this] { run_calls(); }, Qt::QueuedConnection);
}

GuiHost::~GuiHost() {
  detach();
}

void GuiHost::attach(MainWindow& window) {
  window_ = &window;
  connect(&window, &QObject::destroyed, this, [this] {
    detach();
    window_ = nullptr;
  });
  WindowHost::attach();
}

bool GuiHost::wake(Wake what) {
  if (what == Wake::kState) {
    emit state_waiting();
  } else {
    emit calls_waiting();
  }
  return true;
}

void GuiHost::show_box(const std::string& text, Box kind) {
  // The window closes once the upload has ended: a box would hold that up.
  if (window_ && window_->ending()) return;
  const QString title = QString::fromStdString(kAppTitle);
  const QString message = QString::fromStdString(text);
  if (kind == Box::kMessage) {
    QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);  // file names and device lines are never markup
    box.exec();
    return;
  }
  // The error that ended a handler: shown without waiting.
  auto* box = new QMessageBox(QMessageBox::Critical, title, message, QMessageBox::Ok, window_);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

bool GuiHost::show_question(const std::string& text, Answer default_answer) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(kAppTitle),
                  QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, window_);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_answer == Answer::kYes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::filesystem::path> GuiHost::show_file_dialog(
    FileDialog kind, const FileDialogWords& words, const std::filesystem::path& proposed) {
  const QString types =
      QString::fromStdString(words.settings_files + " (*.json);;" + words.all_files + " (*)");
  const QString caption = QString::fromStdString(words.title);
  const QString start = QString::fromStdString(path_to_utf8(proposed));
  const QString chosen = kind == FileDialog::kSave
                             ? QFileDialog::getSaveFileName(window_, caption, start, types)
                             : QFileDialog::getOpenFileName(window_, caption, start, types);
  if (chosen.isEmpty()) return std::nullopt;
  return path_from_utf8(chosen.toStdString());
}

void GuiHost::open_address(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void GuiHost::close() {
  if (window_) window_->close();
}

}  // namespace kolva::gui
