#pragma once
// SIGTERM, SIGHUP and SIGINT (the session ending, a closed terminal, Ctrl+C)
// reach the GUI thread as one call, so that the window can let a running
// upload end before it closes instead of dying half-way through it.
#include <QObject>
#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace kolva::gui {

class QuitSignals : public QObject {
 public:
  // Calls `on_signal` on this thread for each signal that arrives. One
  // instance at a time; the previous handlers come back when it goes.
  explicit QuitSignals(std::function<void()> on_signal, QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  static constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

 private:
  void drain();

  std::function<void()> on_signal_;
  int read_end_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace kolva::gui
