#include "quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace kolva::gui {
namespace {

// The write end of the pipe the handler wakes the GUI thread through: a
// handler can reach nothing else, so it is this file's state.
volatile sig_atomic_t g_write_end = -1;

void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake: nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t written = write(g_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their defaults
  read_end_ = ends[0];
  g_write_end = ends[1];
  notifier_ = new QSocketNotifier(read_end_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

QuitSignals::~QuitSignals() {
  if (read_end_ < 0) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  const int write_end = g_write_end;
  g_write_end = -1;
  close(write_end);
  close(read_end_);
}

void QuitSignals::drain() {
  char bytes[64];
  bool any = false;
  while (read(read_end_, bytes, sizeof bytes) > 0) any = true;
  if (any && on_signal_) on_signal_();
}

}  // namespace kolva::gui
