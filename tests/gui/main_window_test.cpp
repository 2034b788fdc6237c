// The window as the user sees it: drawn offscreen from the model running on
// its device thread against the simulated cable and device. Each test leaves
// a picture of the panel it shows in the build tree's artifacts/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "device_thread.h"
#include "fonts.h"
#include "gui_host.h"
#include "main_window.h"
#include "package_maker.h"
#include "package_verdict.h"
#include "protocol.h"
#include "quit_signals.h"
#include "settings_file.h"
#include "simulator.h"
#include "temp_dir.h"
#include "test_environment.h"
#include "upload_journal.h"

namespace kolva::gui {
namespace {

// Waits go on until what they wait for happens, however busy the machine; a
// hang is the test run's time-out to catch.
constexpr int kNoLimitMs = std::numeric_limits<int>::max();

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[10] = "gui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// The design shows every panel and lamp at once, so wait for the monitor's word
// and for "Режим", the last control its identification changes.
bool identified(const FormState& s) {
  return s.status_lbl.caption.starts_with("Подключен: ") && s.cur_panel == PANEL_SETTINGS &&
         s.N8.enabled;
}

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    window_.reset();
    device_.reset();
    host_.reset();
    sim_.reset();
  }

  void write_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // The tool as main() wires it, started in a scratch directory whose
  // "KVAT.ini" records `port`.
  void start(const std::string& port) {
    write_file("KVAT.ini", "[KVAT]\r\nPort=" + port + "\r\n");
    const FormEnvironment env = kolva::testing::test_environment(dir_);
    host_ = std::make_unique<GuiHost>();
    device_ = std::make_unique<DeviceThread>(*host_, env);
    window_ = std::make_unique<MainWindow>(
        FormState{}, [this](DeviceThread::Job job) { device_->post(std::move(job)); },
        device_->close_gate());
    host_->attach(*window_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kNoLimitMs));
  }

  // Lets the GUI's events flow until the drawn state satisfies `ready`.
  bool drawn(const std::function<bool(const FormState&)>& ready) {
    return QTest::qWaitFor([&] { return ready(window_->shown()); }, kNoLimitMs);
  }

  // "Режим" -> "Прошивка". The panel shows before the list is filled: wait
  // for the catalogue's last step.
  bool show_firmware_panel() {
    window_->menu_action("mn_fw_load")->trigger();
    return drawn([](const FormState& s) {
      return s.cur_panel == PANEL_FIRMWARE && s.fw_lst_av_vers.item_index == 0;
    });
  }

  template <typename W = QWidget>
  W* widget(const std::string& name) {
    auto* w = qobject_cast<W*>(window_->control(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  bool shown(const std::string& name) { return widget(name)->isVisibleTo(window_.get()); }

  void save_picture(const std::string& panel, const std::string& file) {
    const std::filesystem::path dir = KOLVA_ARTIFACT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(widget(panel)->grab().save(q((dir / file).string()))) << file;
  }

  testing::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
  std::unique_ptr<sim::Simulator> sim_;
  std::unique_ptr<GuiHost> host_;
  std::unique_ptr<DeviceThread> device_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowTest, DrawsTheDesignedWindowOnItsStartUpState) {
  start((dir_ / "no-such-port").string());
  ASSERT_TRUE(
      drawn([](const FormState& s) { return s.status_lbl.caption == "USB-cable не подключен"; }));

  // A fixed client area of 271 x 210 below the menu bar.
  EXPECT_EQ(window_->client()->size(), QSize(271, 210));
  EXPECT_EQ(window_->size(), QSize(271, 210 + window_->menuBar()->height()));
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window_->windowTitle(), "Zetlin Kolva Prog Tool");

  // Every control at its designed place; labels at theirs, sized to their text.
  const FormState design;
  std::vector<const Control*> placed = {&design.fw_lst_av_vers, &design.fw_but_upd,
                                        &design.bt_ok_about, &design.ProgressBar};
  for (const auto* c : design.panels()) placed.push_back(c);
  for (const auto* c : design.combos()) placed.push_back(c);
  for (const auto* c : design.images()) placed.push_back(c);
  for (const Control* c : placed) {
    const Geometry& g = c->geometry;
    EXPECT_EQ(widget(c->name)->geometry(), QRect(g.left, g.top, g.width, g.height)) << c->name;
  }
  for (const Label* label : design.labels()) {
    auto* w = widget<QLabel>(label->name);
    EXPECT_EQ(w->pos(), QPoint(label->geometry.left, label->geometry.top)) << label->name;
    EXPECT_EQ(w->size(), w->sizeHint()) << label->name;
  }
  EXPECT_EQ(widget("pan_status")->geometry(), QRect(0, 184, 274, 26));

  // Red panels with bold white captions; the status line in the regular face.
  EXPECT_EQ(widget("pan_settings")->palette().color(QPalette::Window), QColor(220, 0, 0));
  EXPECT_EQ(widget("cutoff_caption")->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_TRUE(widget("cutoff_caption")->font().bold());
  EXPECT_FALSE(widget("status_lbl")->font().bold());
  EXPECT_TRUE(widget("about_site")->font().underline());
  EXPECT_EQ(widget("about_site")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(widget<QComboBox>("combo_brake")->itemText(2), "Жесткий");
  EXPECT_EQ(widget<QComboBox>("combo_user_cutoff")->count(), 126);

  // Splash panel, red lamp and no progress until a device answers.
  EXPECT_EQ(widget<QLabel>("status_lbl")->text(), "USB-cable не подключен");
  for (const char* name : {"pan_splash", "led_red"}) EXPECT_TRUE(shown(name)) << name;
  for (const char* name :
       {"pan_settings", "pan_fw_update", "pan_about", "led_green", "led_yellow", "ProgressBar"})
    EXPECT_FALSE(shown(name)) << name;

  // The menus as FormCreate leaves them.
  struct Expected {
    const char* name;
    const char* caption;
    bool enabled;
  };
  const Expected menu[] = {
      {"N1", "Файл", true},
      {"mn_save", "Сохранить", false},
      {"mn_load", "Загрузить", false},
      {"mn_exit", "Выход", true},
      {"N8", "Режим", false},
      {"mn_settings", "Настройка", true},
      {"mn_fw_load", "Прошивка", true},
      {"mn_melodies", "Загрузка мелодий", false},
      {"N6", "Помощь", true},
      {"mn_usb_search", "Поиск USB-кабеля", true},
      {"mn_about", "О программе", true},
      {"mn_doctor", "Проверка подключения…", true},
      {"mn_language", "Language / Язык", true},
  };
  for (const Expected& item : menu) {
    QAction* action = window_->menu_action(item.name);
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
    EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
  }
  EXPECT_TRUE(window_->menu_action("N4")->isSeparator());
  const auto bar = window_->menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text() + bar[1]->text() + bar[2]->text(), "ФайлРежимПомощь");

  save_picture("pan_splash", "panel_splash.png");
  EXPECT_TRUE(window_->grab().save(
      q((std::filesystem::path(KOLVA_ARTIFACT_DIR) / "window_start.png").string())));
}

TEST_F(WindowTest, ShowsTheDeviceSettingsAndWritesOnlyTheUsersPicks) {
  sim::Options options;
  options.params = {{1, 3}, {2, 1}, {3, 2}, {4, 0}, {5, 74}};
  sim_ = std::make_unique<sim::Simulator>(options);
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));

  EXPECT_TRUE(shown("pan_settings"));
  EXPECT_FALSE(shown("pan_splash"));
  EXPECT_EQ(widget<QLabel>("status_lbl")->text(), "Подключен: Zetlin Kolva 20");
  EXPECT_EQ(widget<QComboBox>("combo_cutoff")->currentText(), "в вольтах ->");
  EXPECT_EQ(widget<QComboBox>("combo_user_cutoff")->currentText(), "7.4");
  EXPECT_TRUE(widget("combo_user_cutoff")->isEnabled());
  EXPECT_EQ(widget<QComboBox>("combo_brake")->currentText(), "Мягкий");
  EXPECT_EQ(widget<QComboBox>("combo_timing")->currentText(), "22 градуса");
  EXPECT_EQ(widget<QComboBox>("combo_direction")->currentText(), "Вперед");
  EXPECT_TRUE(window_->menu_action("N8")->isEnabled());
  save_picture("pan_settings", "panel_settings.png");

  // Drawing the device's values wrote nothing; one step of the user's arrow
  // key on the closed brake list writes once and shows the value read back.
  EXPECT_TRUE(sim_->commands("W").empty());
  const auto read_before = sim_->commands("R").size();
  QTest::keyClick(widget("combo_brake"), Qt::Key_Down);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sim_->commands("R").size() > read_before; }, kNoLimitMs));
  ASSERT_TRUE(drawn([](const FormState& s) { return s.combo("combo_brake").item_index == 2; }));
  EXPECT_EQ(sim_->commands("W"), std::vector<std::string>{"W2=2"});
  EXPECT_EQ(sim_->commands("R").back(), "R2");
  EXPECT_EQ(widget<QComboBox>("combo_brake")->currentText(), "Жесткий");
}

TEST_F(WindowTest, ShowsTheFirmwareAndAboutPanelsFromTheMenu) {
  // The list offers only whole images.
  write_file("kolva20-1.4.upd", kolva::testing::package_text({.version = "1.4"}));
  sim_ = std::make_unique<sim::Simulator>();
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));

  ASSERT_TRUE(show_firmware_panel());
  EXPECT_EQ(widget<QLabel>("fw_device_descript")->text(), "Zetlin Kolva 20");
  EXPECT_EQ(widget<QLabel>("fw_lbl_cur_ver")->text(), "1.3");
  auto* versions = widget<QListWidget>("fw_lst_av_vers");
  ASSERT_EQ(versions->count(), 1);
  EXPECT_EQ(versions->item(0)->text(), "1.4");
  EXPECT_EQ(versions->currentRow(), window_->shown().fw_lst_av_vers.item_index);
  save_picture("pan_fw_update", "panel_firmware.png");

  window_->menu_action("mn_about")->trigger();
  ASSERT_TRUE(drawn([](const FormState& s) { return s.cur_panel == PANEL_ABOUT; }));
  save_picture("pan_about", "panel_about.png");

  // "Ok" goes back to the panel shown before.
  QTest::mouseClick(widget("bt_ok_about"), Qt::LeftButton);
  EXPECT_TRUE(drawn([](const FormState& s) { return s.cur_panel == PANEL_FIRMWARE; }));
  EXPECT_TRUE(shown("pan_fw_update"));
}

TEST_F(WindowTest, DrawsTheUploadsProgressBlockByBlock) {
  // At the real line rate the whole image takes about 8 s: long enough to watch.
  sim_ = std::make_unique<sim::Simulator>(
      sim::Options{.paced = true, .version_after_upload = sim::VersionPair{1, 4}});
  std::string package = "t\r\nDevice=72\r\nVersion=1.4\r\nx\r\n[Hex]\r\n";
  for (int line = 0; line < kolva::testing::kImageBlocks * 9; ++line)
    package += "0123456789ABCDEF\r\n";
  write_file("a.upd", package);
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));
  device_->post([](TForm1& f) {
    f.mn_fw_loadClick();
    f.fw_but_updClick();
  });

  auto* bar = widget<QProgressBar>("ProgressBar");
  ASSERT_TRUE(
      drawn([](const FormState& s) { return s.upload_running && s.ProgressBar.position > 0; }));
  EXPECT_TRUE(bar->isVisibleTo(window_.get()));
  EXPECT_EQ(bar->maximum(), kolva::testing::kImageBlocks) << "the device's image size";
  EXPECT_GT(bar->value(), 0);
  EXPECT_LE(bar->value(), kolva::testing::kImageBlocks);
  EXPECT_FALSE(window_->close()) << "no closing while the upload runs";
  if (auto* box = window_->findChild<QMessageBox*>()) box->close();

  ASSERT_TRUE(drawn([](const FormState& s) { return !s.upload_running; }));
  EXPECT_FALSE(bar->isVisibleTo(window_.get()));
  // Both passes went out whole; the upload's tests check the wire block by
  // block (here a busy machine may see an answer late and send a block again).
  EXPECT_GE(sim_->commands("F").size(), 194u);
}

// Hands each box or file dialog, as it shows, to `act`, from within the
// dialog's own loop: `act` answers it, and the loop ends.
class OnDialog : public QObject {
 public:
  explicit OnDialog(std::function<void(QDialog&)> act) : act_(std::move(act)) {
    qApp->installEventFilter(this);
  }
  ~OnDialog() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() == QEvent::Show && dialog &&
        (qobject_cast<QMessageBox*>(dialog) || qobject_cast<QFileDialog*>(dialog))) {
      QPointer<QDialog> shown(dialog);
      QMetaObject::invokeMethod(
          this,
          [this, shown] {
            if (shown) act_(*shown);
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  std::function<void(QDialog&)> act_;
};

void save_dialog_picture(QDialog& dialog, const std::string& file) {
  const std::filesystem::path dir = KOLVA_ARTIFACT_DIR;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(dialog.grab().save(q((dir / file).string()))) << file;
}

const std::map<std::uint8_t, std::uint8_t> kUnitSettings = {
    {1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 120}};

// "Файл → Загрузить" opens the system's file dialog over the window; cancelled,
// nothing is read from a file and nothing written to the device.
TEST_F(WindowTest, LoadOpensTheFileDialogAndCancellingItWritesNothing) {
  sim_ = std::make_unique<sim::Simulator>(sim::Options{.params = kUnitSettings});
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));
  ASSERT_TRUE(drawn([](const FormState& s) { return s.mn_load.enabled; }));
  QString title;
  bool file_dialog = false;
  OnDialog cancel([&](QDialog& dialog) {
    file_dialog = qobject_cast<QFileDialog*>(&dialog) != nullptr;
    title = dialog.windowTitle();
    save_dialog_picture(dialog, "dialog_load.png");
    dialog.reject();
  });
  sim_->clear_log();
  window_->menu_action("mn_load")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, kNoLimitMs));
  EXPECT_TRUE(file_dialog);
  EXPECT_EQ(title, "Загрузить настройки");
  device_->run([](TForm1&) {});  // the handler has ended
  EXPECT_TRUE(sim_->commands("W").empty());
}

// The new boxes, drawn, so that their pictures show the whole text.
TEST_F(WindowTest, SettingsFileBoxesShowTheirWholeText) {
  sim_ = std::make_unique<sim::Simulator>(sim::Options{.params = kUnitSettings});
  write_file("other.json", settings_file_text('I', "1.3", {{&kSettings[1], 0}}));
  std::vector<SettingValue> differing;
  for (const SettingInfo& s : kSettings)
    differing.push_back(
        {&s, static_cast<std::uint8_t>(s.param == 2 ? 0 : kUnitSettings.at(s.param))});
  differing[0].value = 1;
  write_file("unit.json", settings_file_text('H', "1.3", differing));
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));

  struct Case {
    const char* file;
    const char* picture;
    const char* says;
  };
  const Case cases[] = {
      {"other.json", "box_load_other_device.png", "с кодом 73"},
      {"unit.json", "box_load_confirm.png", "Записать эти настройки"},
  };
  for (const Case& c : cases) {
    QString text;
    OnDialog answer([&](QDialog& dialog) {
      auto* box = qobject_cast<QMessageBox*>(&dialog);
      ASSERT_NE(box, nullptr);
      text = box->text();
      save_dialog_picture(dialog, c.picture);
      if (QAbstractButton* no = box->button(QMessageBox::No)) {
        no->click();
      } else {
        box->accept();
      }
    });
    const std::filesystem::path file = dir_ / c.file;
    device_->post([file](TForm1& f) { f.load_settings_from(file); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, kNoLimitMs)) << c.file;
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
    device_->run([](TForm1&) {});
  }
  EXPECT_TRUE(sim_->commands("W").empty()) << "refused, then answered no";
}

TEST_F(WindowTest, AnUploadCutShortIsToldInABoxOnTheNextIdentification) {
  sim_ = std::make_unique<sim::Simulator>();
  const std::string package = kolva::testing::package_text({.version = "1.4"});
  write_file("kolva20_v1.4.upd", package);
  const PackageVerdict verdict = judge_package(dir_ / "kolva20_v1.4.upd", 'H');
  std::ostringstream warnings;
  ASSERT_TRUE(UploadJournal(dir_ / "state", warnings)
                  .record({.device_code = 'H',
                           .port = sim_->port(),
                           .major_before = 1,
                           .minor_before = 3,
                           .package = dir_ / "kolva20_v1.4.upd",
                           .package_version = "1.4",
                           .image_hash = image_hash(verdict.image),
                           .started = "2026-12-15 12:00:00 UTC",
                           .passes_done = 1,
                           .block_reached = 37}));
  QString text;
  OnDialog answer([&](QDialog& dialog) {
    text = qobject_cast<QMessageBox*>(&dialog)->text();
    save_dialog_picture(dialog, "box_interrupted_upload.png");
    dialog.accept();
  });
  start(sim_->port());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, kNoLimitMs));
  EXPECT_TRUE(text.contains("kolva20_v1.4.upd")) << text.toStdString();
  EXPECT_TRUE(drawn([](const FormState& s) {
    return s.cur_panel == PANEL_FIRMWARE && s.fw_lst_av_vers.item_index == 0;
  }));
}

// The user cannot take the selection away: whatever the list shows selected
// is the version the update sends.
TEST_F(WindowTest, TheVersionListKeepsTheSelectionTheUpdateSends) {
  // Another whole image: the list offers only those.
  std::string other = kolva::testing::package_text({.version = "1.4"});
  other.replace(other.find("[Hex]") + 7, 2, "FF");
  write_file("a.upd", other);
  write_file("b.upd", kolva::testing::package_text({.version = "1.5"}));
  sim_ = std::make_unique<sim::Simulator>(
      sim::Options{.version_after_upload = sim::VersionPair{1, 5}});
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));
  window_->menu_action("mn_fw_load")->trigger();
  ASSERT_TRUE(drawn([](const FormState& s) {
    return s.fw_lst_av_vers.items.size() == 2 && s.fw_lst_av_vers.item_index == 0;
  }));
  auto* versions = widget<QListWidget>("fw_lst_av_vers");
  const auto ctrl_click = [&](int row) {
    QTest::mouseClick(versions->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      versions->visualItemRect(versions->item(row)).center());
  };

  ctrl_click(0);
  EXPECT_TRUE(versions->item(0)->isSelected()) << "Ctrl+click keeps the one selection";
  ctrl_click(1);
  ASSERT_TRUE(drawn([](const FormState& s) { return s.fw_lst_av_vers.item_index == 1; }));
  ctrl_click(1);
  QTest::keyClick(versions, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_TRUE(versions->item(1)->isSelected());
  EXPECT_EQ(versions->selectedItems().size(), 1);

  // The click goes to the device thread after the selections: b.upd's image, twice.
  QTest::mouseClick(widget("fw_but_upd"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sim_->commands("F").size() >= 4u; }, kNoLimitMs));
  // The upload has ended when the device is read again; the drawn state may
  // still be the one from before the click on a busy machine.
  const std::size_t reads_during = sim_->commands("R").size();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sim_->commands("R").size() > reads_during; }, kNoLimitMs));
  ASSERT_TRUE(drawn([](const FormState& s) { return !s.upload_running && s.fw_but_upd.enabled; }));
  const std::vector<Block> b = kolva::testing::both_passes(kolva::testing::test_image());
  EXPECT_EQ(sim_->accepted_blocks(), b);
}

TEST(MainWindowTabOrder, TheUpdateButtonComesFirstOnTheFirmwarePanel) {
  CloseGate gate;
  MainWindow window(
      FormState{}, [](DeviceThread::Job) {}, gate);
  QWidget* panel = window.control("pan_fw_update");
  std::vector<std::string> order;
  for (QWidget* w = panel->nextInFocusChain(); w != panel; w = w->nextInFocusChain()) {
    if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
      order.push_back(w->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"fw_but_upd", "fw_lst_av_vers"}));
}

// Without the mouse: Tab walks the settings lists in their order, F10 and
// Alt bring the menu bar under the keyboard, Enter and Space press the
// focused button.
TEST(MainWindowKeyboard, ReachesAndUsesEveryControl) {
  CloseGate gate;
  int posted = 0;
  MainWindow window(
      FormState{}, [&posted](DeviceThread::Job) { ++posted; }, gate);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kNoLimitMs));

  QWidget* panel = window.control("pan_settings");
  std::vector<std::string> order;
  for (QWidget* w = panel->nextInFocusChain(); w != panel; w = w->nextInFocusChain()) {
    if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus))
      order.push_back(w->objectName().toStdString());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"combo_cutoff", "combo_user_cutoff", "combo_brake",
                                             "combo_timing", "combo_direction"}));

  QMenuBar* bar = window.menuBar();
  QTest::keyClick(&window, Qt::Key_F10);
  EXPECT_EQ(bar->activeAction(), window.menu_action("N1")) << "F10 opens the first menu";
  QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
  QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : bar,
                  Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));

  QTest::keyClick(&window, Qt::Key_Alt);
  EXPECT_EQ(bar->activeAction(), window.menu_action("N1")) << "Alt puts the menu bar in reach";
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(bar->activeAction(), window.menu_action("N8")) << "the arrows walk it";
  QTest::keyClick(bar, Qt::Key_Escape);

  FormState state = window.shown();
  state.pan_fw_update.visible = true;
  state.fw_but_upd.enabled = true;
  window.apply(state);
  auto* update = qobject_cast<QPushButton*>(window.control("fw_but_upd"));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    const int before = posted;
    QTest::keyClick(update, key);
    EXPECT_EQ(posted, before + 1) << "key " << key;
  }
}

// Qt's own buttons and dialogs speak the window's language and follow its switch.
TEST(MainWindowText, QtsOwnWordsFollowTheWindowsLanguage) {
  CloseGate gate;
  MainWindow window(
      FormState{Language::kRussian}, [](DeviceThread::Job) {}, gate);
  const auto yes_text = [] {
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No);
    return box.button(QMessageBox::Yes)->text().remove('&');
  };
  EXPECT_EQ(yes_text(), QString::fromUtf8("Да"));
  window.apply(FormState{Language::kEnglish});
  EXPECT_EQ(yes_text(), "Yes");
  window.apply(FormState{Language::kRussian});
  EXPECT_EQ(yes_text(), QString::fromUtf8("Да"));
}

TEST(MainWindowClose, IsRefusedWhileAnUploadRuns) {
  CloseGate gate;
  MainWindow window(
      FormState{}, [](DeviceThread::Job) {}, gate);
  FormState state;
  state.upload_running = true;
  window.apply(state);
  window.show();

  EXPECT_FALSE(window.close());
  auto* box = window.findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), kUploadRunningRefusal);
  EXPECT_EQ(box->windowTitle(), "Zetlin Kolva Prog Tool");
  box->close();

  state.upload_running = false;
  window.apply(state);
  EXPECT_TRUE(window.close());
}

// A double click on "Обновить": the second click waits behind the upload
// the first started and finds the button enabled again when its turn comes.
// It counts for what the user saw, the button the first click greyed.
TEST_F(WindowTest, ADoubleClickOnTheUpdateButtonUploadsOnce) {
  write_file("a.upd", kolva::testing::package_text({}));
  sim_ = std::make_unique<sim::Simulator>(
      sim::Options{.version_after_upload = sim::VersionPair{1, 4}});
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));
  ASSERT_TRUE(show_firmware_panel());

  QTest::mouseClick(widget("fw_but_upd"), Qt::LeftButton);
  QTest::mouseClick(widget("fw_but_upd"), Qt::LeftButton);
  // The monitor's next tick comes only after every queued job has run.
  const auto tick_after_upload = [&] {
    const std::vector<std::string> log = sim_->commands();
    const auto upload = std::find(log.begin(), log.end(), std::string("F"));
    return std::find(upload, log.end(), std::string("S")) != log.end();
  };
  ASSERT_TRUE(QTest::qWaitFor(tick_after_upload, kNoLimitMs));
  EXPECT_EQ(sim_->commands("F").size(), 2u * kolva::testing::kImageBlocks)
      << "the image, two passes, once";
}

TEST(MainWindowClose, IsRefusedFromTheUploadsFirstInstantAndItsBoxGoesWithTheUpload) {
  CloseGate gate;
  MainWindow window(
      FormState{}, [](DeviceThread::Job) {}, gate);
  window.show();
  ASSERT_TRUE(gate.begin_upload());  // not yet drawn

  EXPECT_FALSE(window.close());
  QPointer<QMessageBox> box = window.findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), kUploadRunningRefusal);
  EXPECT_FALSE(window.close());
  EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 1) << "one refusal at a time";

  gate.end_upload();
  FormState state;
  state.revision = 1;
  window.apply(state);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !box; }, kNoLimitMs)) << "the upload has ended";
  EXPECT_TRUE(window.close());
}

// Asked by the system to end, the window closes at once, or lets a running
// upload end first, without a box.
TEST(MainWindowClose, SignalsCloseTheWindowOnceNoUploadRuns) {
  for (const int signal : QuitSignals::kSignals) {
    for (const bool uploading : {false, true}) {
      CloseGate gate;
      MainWindow window(
          FormState{}, [](DeviceThread::Job) {}, gate);
      window.show();
      if (uploading) {
        ASSERT_TRUE(gate.begin_upload());
      }
      int handled = 0;
      const QuitSignals quit([&] {
        ++handled;
        window.close_after_upload();
      });
      std::raise(signal);
      ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 1; }, kNoLimitMs)) << signal;
      EXPECT_EQ(window.isVisible(), uploading) << signal;
      EXPECT_EQ(window.findChild<QMessageBox*>(), nullptr) << signal;
      if (!uploading) continue;

      gate.end_upload();
      window.apply(FormState{});
      EXPECT_FALSE(window.isVisible()) << signal;
    }
  }
}

// Asked by the system to end during an upload, the window closes once the
// upload has ended, however it ends: whole, cut short by the cable pulled
// after the stop, or cut short before it with the failure's box standing,
// which nobody is there to answer.
TEST_F(WindowTest, AStopDuringAnUploadClosesTheWindowHoweverTheUploadEnds) {
  // Far beyond an upload at the line rate (about 8 s), even on a busy machine.
  constexpr int kBoxGuardMs = 180'000;
  enum class Ending { kWhole, kPulledAfterTheStop, kPulledBeforeTheStop };
  for (const Ending ending :
       {Ending::kWhole, Ending::kPulledAfterTheStop, Ending::kPulledBeforeTheStop}) {
    SCOPED_TRACE(static_cast<int>(ending));
    const testing::TempDir scratch;
    dir_ = scratch.path();
    std::string package = "t\r\nDevice=72\r\nVersion=1.4\r\nx\r\n[Hex]\r\n";
    for (int line = 0; line < kolva::testing::kImageBlocks * 9; ++line)
      package += "0123456789ABCDEF\r\n";
    write_file("a.upd", package);
    // At the line rate the upload lasts long enough to stop and pull meanwhile.
    sim_ = std::make_unique<sim::Simulator>(
        sim::Options{.paced = true, .version_after_upload = sim::VersionPair{1, 4}});
    start(sim_->port());
    ASSERT_TRUE(drawn(identified));

    int stops = 0;
    const QuitSignals quit([&] {
      ++stops;
      window_->close_after_upload();
    });
    // A box is left standing: the stop, or nothing, has to end it.
    std::vector<QString> boxes;
    OnDialog watch([&](QDialog& dialog) {
      boxes.push_back(qobject_cast<QMessageBox*>(&dialog)->text());
      if (ending == Ending::kPulledBeforeTheStop && stops == 0) std::raise(SIGTERM);
    });
    // Only a failure guard: a box nobody answers would hold the test for good.
    bool left_standing = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      left_standing = true;
      for (QMessageBox* box : window_->findChildren<QMessageBox*>()) box->close();
    });
    guard.start(kBoxGuardMs);
    device_->post([](TForm1& f) {
      f.mn_fw_loadClick();
      f.fw_but_updClick();
    });
    ASSERT_TRUE(
        drawn([](const FormState& s) { return s.upload_running && s.ProgressBar.position > 0; }));
    if (ending == Ending::kPulledBeforeTheStop) {
      sim_->hang_up();
    } else {
      std::raise(SIGTERM);
      ASSERT_TRUE(QTest::qWaitFor([&] { return stops == 1; }, kNoLimitMs));
      if (ending == Ending::kPulledAfterTheStop) sim_->hang_up();
    }

    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, kNoLimitMs));
    EXPECT_FALSE(left_standing) << "a box held the window open";
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(device_->close_gate().upload_running());
    if (ending == Ending::kPulledBeforeTheStop) {
      EXPECT_EQ(boxes, std::vector<QString>{"Ошибка подключения!"});
    } else {
      EXPECT_EQ(boxes, std::vector<QString>{}) << "no box after the stop";
    }
    if (ending == Ending::kWhole) {
      EXPECT_EQ(sim_->param(PARAM_FW_MINOR), 4) << "taken whole";
    }
    TearDown();
  }
}

// Captions and boxes show file and device texts as they are, never as markup.
TEST(MainWindowText, CaptionsArePlainText) {
  CloseGate gate;
  MainWindow window(
      FormState{}, [](DeviceThread::Job) {}, gate);
  FormState state;
  state.fw_device_descript.caption = "<h1>big</h1>";
  state.fw_lbl_cur_ver.caption = "<img src=/etc/x.png>";
  state.status_lbl.caption = "Подключен: <b>x</b>";
  window.apply(state);
  for (const char* name : {"fw_device_descript", "fw_lbl_cur_ver", "status_lbl"}) {
    auto* label = qobject_cast<QLabel*>(window.control(name));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
  }

  GuiHost host;
  host.attach(window);
  host.show_error("Файл <b>a.upd</b>");
  QMessageBox* box = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (box = window.findChild<QMessageBox*>()); }, kNoLimitMs));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->text(), "Файл <b>a.upd</b>");
}

// "Language / Язык" opens the catalogue's languages, each in its own words,
// the one in force marked. Choosing one words the whole window anew at once,
// the status line included, and back; the choice is kept in "KVAT.ini".
TEST_F(WindowTest, SwitchesToEnglishAndBack) {
  write_file("a.upd", kolva::testing::package_text({}));
  sim_ = std::make_unique<sim::Simulator>();
  start(sim_->port());
  ASSERT_TRUE(drawn(identified));
  const QString russian_bar = "ФайлРежимПомощь";
  const auto languages = [this] {
    QStringList listed;
    for (QAction* a : window_->menu_action("mn_language")->menu()->actions())
      listed << (a->isChecked() ? "* " : "") + a->text();
    return listed;
  };
  EXPECT_EQ(languages(), QStringList({"* Русский", "English"}));

  window_->menu_action("mn_language_en")->trigger();
  ASSERT_TRUE(drawn([](const FormState& s) { return s.language == Language::kEnglish; }));
  EXPECT_EQ(languages(), QStringList({"Русский", "* English"}));
  EXPECT_EQ(widget<QLabel>("status_lbl")->text(), "Connected: Zetlin Kolva 20");
  EXPECT_EQ(widget<QLabel>("cutoff_caption")->text(), "Cutoff");
  EXPECT_EQ(widget<QComboBox>("combo_brake")->itemText(2), "Hard");
  EXPECT_EQ(widget<QPushButton>("fw_but_upd")->text(), "Update");
  EXPECT_EQ(window_->menu_action("mn_about")->text(), "About");
  EXPECT_EQ(window_->menu_action("mn_language")->text(), "Language / Язык");
  const auto bar = window_->menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text() + bar[1]->text() + bar[2]->text(), "FileModeHelp");
  // The bar stays one line within the window's width.
  for (QAction* entry : bar) {
    const QRect place = window_->menuBar()->actionGeometry(entry);
    EXPECT_EQ(place.top(), window_->menuBar()->actionGeometry(bar[0]).top());
    EXPECT_LE(place.right(), window_->width());
  }
  EXPECT_EQ(window_->size(), QSize(271, 210 + window_->menuBar()->height()));
  std::ifstream ini(dir_ / "KVAT.ini", std::ios::binary);
  const std::string kept{std::istreambuf_iterator<char>(ini), {}};
  EXPECT_EQ(kept, "[KVAT]\r\nPort=" + sim_->port() + "\r\nLanguage=en\r\n");
  EXPECT_TRUE(window_->grab().save(
      q((std::filesystem::path(KOLVA_ARTIFACT_DIR) / "window_english.png").string())));
  ASSERT_TRUE(show_firmware_panel());
  save_picture("pan_fw_update", "panel_firmware_english.png");

  window_->menu_action("mn_language_ru")->trigger();
  ASSERT_TRUE(drawn([](const FormState& s) { return s.language == Language::kRussian; }));
  EXPECT_EQ(widget<QLabel>("status_lbl")->text(), "Подключен: Zetlin Kolva 20");
  EXPECT_EQ(widget<QLabel>("fw_capt_cur")->text(), "Текущая прошивка:");
  EXPECT_EQ(widget<QComboBox>("combo_brake")->itemText(2), "Жесткий");
  EXPECT_EQ(widget<QPushButton>("fw_but_upd")->text(), "Обновить");
  const auto back = window_->menuBar()->actions();
  EXPECT_EQ(back[0]->text() + back[1]->text() + back[2]->text(), russian_bar);
}

// Every English text fits its control at the designed size, in the window's
// own font: a label its designed width, a button its face, a list item the
// list beside its arrow, the status line its width with only a port or a
// device after it. The widths were designed for the design's face; where the
// face at hand draws the design's own Russian wider, the control grows to it
// (labels size themselves), and the English may take as much, no more.
TEST(MainWindowText, EveryEnglishTextFitsItsControl) {
  constexpr int kButtonMargin = 8;  // the face's bevel and padding, both sides
  constexpr int kListArrow = 20;    // the drop-down arrow and the list's padding
  const auto width = [](const QFont& font, const std::string& text) {
    return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
  };
  const auto fits = [&](const QFont& font, const std::string& en, const std::string& ru, int room) {
    const int allowed = std::max(room, width(font, ru));
    EXPECT_LE(width(font, en), allowed)
        << en << " is " << width(font, en) << " px wide, where " << ru << " has " << allowed;
  };
  const FormState ru(Language::kRussian), en(Language::kEnglish);
  const auto ru_labels = ru.labels(), en_labels = en.labels();
  for (std::size_t i = 0; i < en_labels.size(); ++i) {
    const Label& l = *en_labels[i];
    // Labels sized by what they show (a device, a version) have no designed width.
    if (l.geometry.width == 0 || l.name == "status_lbl") continue;
    fits(ui_font(l.weight, l.underline), l.caption, ru_labels[i]->caption, l.geometry.width);
  }
  fits(ui_font(), en.fw_but_upd.caption, ru.fw_but_upd.caption,
       en.fw_but_upd.geometry.width - kButtonMargin);
  fits(ui_font(), en.bt_ok_about.caption, ru.bt_ok_about.caption,
       en.bt_ok_about.geometry.width - kButtonMargin);
  const auto ru_lists = ru.combos(), en_lists = en.combos();
  for (std::size_t i = 0; i < en_lists.size(); ++i)
    for (std::size_t item = 0; item < en_lists[i]->items.size(); ++item)
      fits(ui_font(FontWeight::kBold), en_lists[i]->items[item], ru_lists[i]->items[item],
           en_lists[i]->geometry.width - kListArrow);
  // The status line's words end before the lamp, in both languages.
  const int status_room = en.led_red.geometry.left - en.status_lbl.geometry.left;
  for (const TextRow& row : kTexts) {
    if (!row.key.starts_with("status_") || row.key == "status_ini_unreadable") continue;
    const char* russian = row.words[column(Language::kRussian)];
    for (const char* words : row.words) {
      if (words != russian) fits(ui_font(), words, russian, en.status_lbl.geometry.width);
      EXPECT_LE(width(ui_font(), words), status_room) << words;
    }
  }
}

}  // namespace
}  // namespace kolva::gui
