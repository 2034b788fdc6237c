// kolva-prog: the tool's window. The window model and the port live on the
// device thread; this thread draws the model and forwards the user's actions.
#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <system_error>

#include "device_thread.h"
#include "fonts.h"
#include "gui_host.h"
#include "main_window.h"
#include "quit_signals.h"
#include "serial_port.h"
#include "shutdown.h"

namespace {

// The window's designed place on the screen.
constexpr int kDesignedLeft = 333;
constexpr int kDesignedTop = 99;

QIcon app_icon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/assets/icon.png"));
  icon.addFile(QStringLiteral(":/assets/icon64.png"));
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString title = QString::fromStdString(kolva::kAppTitle);
  QApplication::setApplicationName(title);
  QApplication::setApplicationDisplayName(title);
  QApplication::setWindowIcon(app_icon());
  QApplication::setFont(kolva::gui::ui_font());

  const kolva::FormEnvironment env = kolva::FormEnvironment::of_process();

  // The model starts at once on its own thread (a first run's cable search
  // included); the window shows meanwhile and draws whatever the model reports.
  kolva::gui::GuiHost host;
  kolva::DeviceThread device(host, env);
  kolva::gui::MainWindow window(
      kolva::FormState{}, [&device](kolva::DeviceThread::Job job) { device.post(std::move(job)); },
      device.close_gate());
  host.attach(window);
  // Asked by the system to end, the window lets a running upload finish first.
  const kolva::gui::QuitSignals quit([&window] { window.close_after_upload(); });
  window.move(kDesignedLeft, kDesignedTop);
  window.show();
  QApplication::exec();

  // Nothing is saved and nothing is sent at the end.
  host.detach();
  if (!kolva::stop_in_time(device, [&device] { return device.close_gate().upload_running(); }))
    std::_Exit(0);
  return 0;
}
