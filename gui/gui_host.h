#pragma once
// The desktop around the window model, in Qt: the shared host's wakes go to
// the GUI thread as queued calls, its boxes are Qt message boxes, the browser
// is the desktop's.
#include <QObject>

#include "window_host.h"

namespace kolva::gui {

class MainWindow;

class GuiHost : public QObject, public WindowHost {
  Q_OBJECT

 public:
  GuiHost();  // on the GUI thread
  ~GuiHost() override;

  // Starts drawing on `window`, beginning with the latest state reported so
  // far; stops when the window is destroyed.
  void attach(MainWindow& window);

 protected:
  bool wake(Wake what) override;
  void show_box(const std::string& text, Box kind) override;
  void open_address(const std::string& url) override;
  void close() override;
  bool show_question(const std::string& text, Answer default_answer) override;
  // Qt's file dialogs, over the window.
  std::optional<std::filesystem::path> show_file_dialog(
      FileDialog kind, const FileDialogWords& words,
      const std::filesystem::path& proposed) override;

 signals:
  // Emitted on the device thread, delivered on the GUI thread.
  void state_waiting();
  void calls_waiting();

 private:
  MainWindow* window_ = nullptr;  // the GUI thread's own
};

}  // namespace kolva::gui
