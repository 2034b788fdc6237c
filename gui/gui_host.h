#pragma once
// The desktop around the window model: it hands the model's snapshots to the
// GUI thread, shows message boxes, opens the browser and closes the window.
// The model calls it on the device thread; everything it shows is shown on
// the GUI thread.
#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "form_host.h"
#include "form_state.h"

namespace kolva::gui {

class MainWindow;

class GuiHost : public QObject, public FormHost {
 public:
  GuiHost() = default;  // on the GUI thread
  ~GuiHost() override;
  GuiHost(const GuiHost&) = delete;
  GuiHost& operator=(const GuiHost&) = delete;

  // Starts drawing on `window`, beginning with the latest state reported so far.
  void attach(MainWindow& window);
  // Nothing reaches the window any more, and a message box being waited for
  // is let go, so a closing GUI never holds up the device thread.
  void detach();
  // Whether the model's latest change left an upload running.
  bool upload_running() const;

  void ShowMessage(const std::string& text) override;
  void show_error(const std::string& text) override;
  void open_url(const std::string& url) override;
  void close_window() override;
  // Keeps only the latest state; at most one delivery waits on the GUI thread.
  void changed(const FormState& state) override;

 private:
  MainWindow* window() const;
  void on_gui(std::function<void()> call);
  void deliver();

  mutable std::mutex mutex_;
  std::condition_variable box_closed_;
  MainWindow* window_ = nullptr;
  std::optional<FormState> pending_;
  bool delivery_posted_ = false;
  bool upload_running_ = false;
};

}  // namespace kolva::gui
