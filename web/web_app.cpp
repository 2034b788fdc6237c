// The tool in a browser: the window model on its device thread (a worker),
// and the few calls through which the page draws it and hands it the user's
// clicks and picks, exactly as the desktop windows do. The page owns nothing
// of the tool's rules; it only draws and forwards.
#include <emscripten/bind.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "device_thread.h"
#include "form.h"
#include "package.h"
#include "port_doctor.h"
#include "port_list.h"
#include "serial_port.h"
#include "state_json.h"
#include "web_host.h"

namespace kolva::web {
namespace {

// Where the page keeps its files (web/main.js): the working folder (KVAT.ini
// and the packages) and the state folder (the upload journal) are kept in the
// browser's storage. Settings files to and from the user pass through the
// current folder, so that a box names them by their names alone.
const std::filesystem::path kWorkingDir = "/kvat";
const std::filesystem::path kStateDir = "/kvat/state";
const std::filesystem::path kPassingDir = "";

FormEnvironment web_environment() {
  FormEnvironment env;
  env.working_dir = kWorkingDir;
  env.cable_candidates = kolva::cable_candidates;
  env.opener = open_serial_port;
  env.list_ports = list_serial_ports;
  env.ui_language = user_interface_language();
  env.state_dir = kStateDir;
  return env;
}

}  // namespace

class WebApp {
 public:
  WebApp() : host_(kPassingDir), device_(host_, web_environment()) {}
  ~WebApp() {
    host_.detach();
    device_.stop();
  }
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  // The latest state as JSON, as far as it differs from the state taken
  // before (the whole state the first time); empty when none waits.
  std::string take_state() {
    if (!host_.take_state(taken_)) return {};
    std::string json = state_json(taken_, drawn_ ? &*drawn_ : nullptr);
    if (drawn_)
      std::swap(*drawn_, taken_);
    else
      drawn_ = taken_;
    return json;
  }

  // The page could not draw what it was given: the next state it takes is
  // the whole state, with `now` the latest one offered again at once.
  void redraw_whole(bool now) {
    drawn_.reset();
    if (now) host_.offer_again();
  }

  // Where the count of new states lies in the program's memory, for the
  // page to wait on (Atomics.waitAsync); a byte address.
  std::uintptr_t snapshots() const { return reinterpret_cast<std::uintptr_t>(&host_.snapshots()); }

  // The user's actions, with the revision of the state the page showed.
  void clicks(const std::string& name, double seen) {
    device_.post([this, name, seen = revision(seen)](TForm1& form) {
      form.user_clicks(name, seen);
      host_.deliver_downloads();
    });
  }
  // A pick, once handled, is counted and the state offered again (even if
  // nothing changed): until then the page leaves the list as the user set it.
  void picks(const std::string& name, int index, double seen) {
    device_.post([this, name, index, seen = revision(seen)](TForm1& form) {
      form.user_picks(name, index, seen);
      picks_handled_.fetch_add(1);
      host_.offer_again();
    });
  }
  // The picks handled so far; read before the state is taken, as a state
  // taken after the count holds everything those picks changed.
  std::uint32_t picks_handled() const { return picks_handled_.load(); }

  void answer(int box, bool yes) { host_.answer(box, yes); }
  // An empty path: the user picked no file.
  void file_chosen(int box, const std::string& path) {
    host_.answer(box, !path.empty(),
                 path.empty() ? std::nullopt : std::optional<std::filesystem::path>(path));
  }

  // Whether leaving the page now would cut an upload short.
  bool upload_running() { return device_.close_gate().upload_running(); }

 private:
  static std::optional<std::uint64_t> revision(double seen) {
    if (seen < 0) return std::nullopt;
    return static_cast<std::uint64_t>(seen);
  }

  WebHost host_;
  std::atomic<std::uint32_t> picks_handled_{0};
  DeviceThread device_;
  // On the page's thread: the state the page was last given, and the one
  // taken after it (kept, like the host's copy, for its storage).
  std::optional<FormState> drawn_;
  FormState taken_;
};

// The USB serial adapters of programming cables, as the port chooser's filters.
std::string chooser_filters() {
  nlohmann::json filters = nlohmann::json::array();
  for (const UsbId& id : usb_serial_ids()) {
    nlohmann::json filter = {{"usbVendorId", id.vendor}};
    if (id.product != 0) filter["usbProductId"] = id.product;
    filters.push_back(std::move(filter));
  }
  return filters.dump();
}

// The largest file the catalogue reads as a package, for the page to refuse
// a larger one before it stores it.
double max_package_bytes() {
  return static_cast<double>(kMaxPackageBytes);
}

EMSCRIPTEN_BINDINGS(kolva_web) {
  emscripten::class_<WebApp>("WebApp")
      .constructor<>()
      .function("takeState", &WebApp::take_state)
      .function("clicks", &WebApp::clicks)
      .function("picks", &WebApp::picks)
      .function("answer", &WebApp::answer)
      .function("fileChosen", &WebApp::file_chosen)
      .function("uploadRunning", &WebApp::upload_running)
      .function("snapshots", &WebApp::snapshots)
      .function("redrawWhole", &WebApp::redraw_whole)
      .function("picksHandled", &WebApp::picks_handled);
  emscripten::function("chooserFilters", &chooser_filters);
  emscripten::function("maxPackageBytes", &max_package_bytes);
}

}  // namespace kolva::web
