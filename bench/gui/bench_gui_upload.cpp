// How long the GUI thread is ever held up while a full upload runs at the real
// line rate: a 5 ms probe timer on the GUI thread records the longest gap.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "bench_common.h"
#include "device_thread.h"
#include "gui_host.h"
#include "main_window.h"
#include "package_maker.h"
#include "simulator.h"

using namespace kolva;

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The device takes the package, so that the upload ends as a success, no box.
  sim::Simulator device({.paced = true, .version_after_upload = sim::VersionPair{1, 4}});
  bench::ScratchDir dir;
  dir.write("KVAT.ini", "[KVAT]\r\nPort=" + device.port() + "\r\n");
  dir.write("full.upd", testing::package_text({.blocks = 97}));

  gui::GuiHost host;
  FormEnvironment env;
  env.working_dir = dir.path();
  DeviceThread thread(host, env);
  gui::MainWindow window(
      FormState{}, [&](DeviceThread::Job job) { thread.post(std::move(job)); },
      thread.close_gate());
  host.attach(window);
  window.show();

  QElapsedTimer clock;
  qint64 last = 0, longest = 0, progress_updates = 0, last_position = -1;
  bool started = false, posted = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    const FormState& shown = window.shown();
    if (!posted && shown.status_lbl.caption.rfind("Подключен", 0) == 0) {
      posted = true;
      thread.post([](TForm1& f) {
        f.mn_fw_loadClick();
        f.fw_but_updClick();
      });
    }
    if (shown.upload_running) {
      if (started) longest = std::max(longest, now - last);
      started = true;
      if (shown.ProgressBar.position != last_position) {
        ++progress_updates;
        last_position = shown.ProgressBar.position;
      }
    } else if (started) {
      app.quit();
    }
    last = now;
  });
  clock.start();
  probe.start(5);
  QTimer::singleShot(60000, &app, &QApplication::quit);
  app.exec();
  std::printf(
      "GUI thread during a full upload: longest gap %lld ms between 5 ms probes "
      "(goal < 50 ms) %s; %lld progress positions drawn\n",
      static_cast<long long>(longest), longest < 50 ? "ok" : "OVER",
      static_cast<long long>(progress_updates));
  host.detach();
  return started ? 0 : 1;
}
