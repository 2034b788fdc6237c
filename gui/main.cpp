// kolva-prog: the tool's window. The window model and the port live on the
// device thread; this thread draws the model and forwards the user's actions.
#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <system_error>

#include "device_thread.h"
#include "fonts.h"
#include "gui_host.h"
#include "kolva_version.h"
#include "main_window.h"
#include "quit_signals.h"
#include "serial_port.h"
#include "shutdown.h"

namespace {

constexpr const char* kUsage =
    "Usage: kolva-prog [--help | --version]\n"
    "\n"
    "The window of Kolva Prog Tool: sets up Kolva speed controllers and the programming\n"
    "card over the USB programming cable, and uploads firmware packages (*.upd) found in\n"
    "the working directory. The cable's port is kept in KVAT.ini in the working directory.\n"
    "\n"
    "  --help     Print this help and exit\n"
    "  --version  Print the program's name and version and exit\n"
    "\n"
    "Qt's own options (such as -platform NAME) are taken as well. The same jobs from a\n"
    "terminal: kolva-cli --help. The manual: man kolva-prog.\n";

// Asked for its version or its usage, the program answers on standard output
// without opening the window, so no display is needed for that.
std::optional<int> answer_without_window(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "kolva-prog " << kolva::kVersion << '\n';
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  return std::nullopt;
}

QIcon app_icon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/assets/icon.png"));
  icon.addFile(QStringLiteral(":/assets/icon64.png"));
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = answer_without_window(argc, argv)) return *code;
  QApplication app(argc, argv);
  const QString title = QString::fromStdString(kolva::kAppTitle);
  // No display name: Qt would add it to every window's title, and the file
  // dialogs are titled as the Windows window titles them.
  QApplication::setApplicationName(title);
  QApplication::setWindowIcon(app_icon());
  QApplication::setFont(kolva::gui::ui_font());

  const kolva::FormEnvironment env = kolva::FormEnvironment::of_process();

  // The model starts at once on its own thread (a first run's cable search
  // included); the window shows meanwhile and draws whatever the model reports.
  kolva::gui::GuiHost host;
  kolva::DeviceThread device(host, env);
  kolva::gui::MainWindow window(
      kolva::FormState(kolva::window_language(env)),
      [&device](kolva::DeviceThread::Job job) { device.post(std::move(job)); },
      device.close_gate());
  host.attach(window);
  // Asked by the system to end, the window lets a running upload finish first.
  const kolva::gui::QuitSignals quit([&window] { window.close_after_upload(); });
  window.place();
  window.show();
  QApplication::exec();

  // Nothing is saved and nothing is sent at the end.
  host.detach();
  kolva::stop_in_time(device, [&device] { return device.close_gate().upload_running(); });
  return 0;
}
