// kolva-prog.exe: the tool's window on Windows. The window model and the port
// live on the device thread; this thread draws the model and forwards the
// user's actions.
#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <system_error>

#include "device_thread.h"
#include "main_view.h"
#include "menu_keys.h"
#include "serial_port.h"
#include "shutdown.h"
#include "win_host.h"

int main() {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  const kolva::FormEnvironment env = kolva::FormEnvironment::of_process();

  // The model starts at once on its own thread (a first run's cable search
  // included); the window shows meanwhile and draws whatever the model reports.
  kolva::winui::WinHost host;
  kolva::DeviceThread device(host, env);
  kolva::winui::MainView view(
      GetModuleHandleW(nullptr), kolva::FormState(kolva::window_language(env)),
      [&device](kolva::DeviceThread::Job job) { device.post(std::move(job)); }, host,
      device.close_gate());
  host.attach(view.window());
  view.show();

  kolva::winui::MenuKeys menu_keys;
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (menu_keys.opens_menu(msg)) {
      SendMessageW(view.window(), WM_SYSCOMMAND, SC_KEYMENU, 0);
      continue;
    }
    // Tab and the arrow keys move between the controls, as in a dialog.
    if (IsDialogMessageW(view.window(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Nothing is saved and nothing is sent at the end.
  host.detach();
  kolva::stop_in_time(device, [&device] { return device.close_gate().upload_running(); });
  return 0;
}
