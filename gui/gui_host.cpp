#include "gui_host.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QUrl>
#include <memory>

#include "main_window.h"

namespace kolva::gui {
namespace {

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

GuiHost::~GuiHost() {
  detach();
}

void GuiHost::attach(MainWindow& window) {
  connect(&window, &QObject::destroyed, this, [this] { detach(); });
  std::lock_guard lock(mutex_);
  window_ = &window;
  if (pending_ && !delivery_posted_) {
    delivery_posted_ = true;
    on_gui([this] { deliver(); });
  }
}

void GuiHost::detach() {
  {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
  }
  box_closed_.notify_all();
}

bool GuiHost::upload_running() const {
  std::lock_guard lock(mutex_);
  return upload_running_;
}

MainWindow* GuiHost::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

// Runs `call` on the GUI thread, in order with everything else posted there.
void GuiHost::on_gui(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void GuiHost::changed(const FormState& state) {
  std::lock_guard lock(mutex_);
  upload_running_ = state.upload_running;
  pending_ = state;
  if (!window_ || delivery_posted_) return;
  delivery_posted_ = true;
  on_gui([this] { deliver(); });
}

void GuiHost::deliver() {
  std::optional<FormState> state;
  MainWindow* window = nullptr;
  {
    std::lock_guard lock(mutex_);
    delivery_posted_ = false;
    window = window_;
    if (window) state.swap(pending_);
  }
  if (window && state) window->apply(*state);
}

// Modal, as the model expects: the device thread waits until the user closed it.
void GuiHost::ShowMessage(const std::string& text) {
  auto show = [this, text] {
    if (MainWindow* w = window()) {
      QMessageBox box(QMessageBox::NoIcon, q(kAppTitle), q(text), QMessageBox::Ok, w);
      box.exec();
    }
  };
  if (QThread::currentThread() == thread()) {
    show();
    return;
  }
  auto closed = std::make_shared<bool>(false);
  std::unique_lock lock(mutex_);
  if (!window_) return;
  on_gui([this, show, closed] {
    show();
    {
      std::lock_guard done(mutex_);
      *closed = true;
    }
    box_closed_.notify_all();
  });
  box_closed_.wait(lock, [&] { return *closed || !window_; });
}

// The error that ended a handler; the device thread goes on at once.
void GuiHost::show_error(const std::string& text) {
  on_gui([this, text] {
    MainWindow* w = window();
    if (!w) return;
    auto* box = new QMessageBox(QMessageBox::Critical, q(kAppTitle), q(text), QMessageBox::Ok, w);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });
}

void GuiHost::open_url(const std::string& url) {
  const QUrl address(q(url));
  if (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))
    return;
  on_gui([address] { QDesktopServices::openUrl(address); });
}

void GuiHost::close_window() {
  on_gui([this] {
    if (MainWindow* w = window()) w->close();
  });
}

}  // namespace kolva::gui
