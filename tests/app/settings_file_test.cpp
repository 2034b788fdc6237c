// "Файл → Сохранить" and "Загрузить" against a simulated device: when they
// can be used, what goes on the wire, and what the panel and the boxes show.
#include "settings_file.h"
#include "app_fixture.h"
#include "device_table.h"
#include "package_maker.h"
#include "upload_journal.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace kolva::testing {
namespace {

// Drives the form through its menu handlers, or straight through save_settings_to and
// load_settings_from, while a simulated device answers on the port. A test starts the simulator
// first and then connects the form, whose tick identifies the device and so decides whether the
// items can be used. What happens is read back from two records: the simulator's command log and
// the dialogs, questions and messages gathered in host_. Both keep growing, so a test clears them
// before the step it measures. The journal tests build on the same fixture and add the record an
// upload leaves on disk, which a later form reads.
class SettingsFileTest : public AppTest {
 protected:
  // Not the opposite of file_items_greyed(): with one item enabled and the other greyed both
  // return false, so a test asserting either one also catches items that have come apart.
  bool file_items_enabled() const { return ui().mn_save.enabled && ui().mn_load.enabled; }
  bool file_items_greyed() const { return !ui().mn_save.enabled && !ui().mn_load.enabled; }
  std::vector<std::string> writes() { return sim().commands("W"); }
};

// cutoff lipo, brake hard, timing 15, direction backward, 12.0 V.
const std::map<std::uint8_t, std::uint8_t> kUnitA = {{1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 120}};

TEST_F(SettingsFileTest, ItemsServeOnlyAnIdentifiedDeviceWithSettings) {
  struct Case {
    const char* what;
    sim::Options device;
    std::function<void(TForm1&)> then;
    bool enabled;
  };
  // Version 0.0 and the card are greyed because such devices land on the firmware panel. The last
  // two cases show that the about panel decides nothing: the items keep the state given by the
  // panel chosen before it.
  const Case cases[] = {
      {"a device with settings", {.params = kUnitA}, nullptr, true},
      {"a device at version 0.0", {.version = {0, 0}}, nullptr, false},
      {"the programming card", {.device_code = kCardCode}, nullptr, false},
      {"the cable without a device", {.faults = {.no_device = true}}, nullptr, false},
      {"the firmware panel chosen",
       {.params = kUnitA},
       [](TForm1& f) { f.mn_fw_loadClick(); },
       false},
      {"back on the settings panel",
       {.params = kUnitA},
       [](TForm1& f) {
         f.mn_fw_loadClick();
         f.mn_settingsClick();
       },
       true},
      {"the about panel over the settings",
       {.params = kUnitA},
       [](TForm1& f) { f.mn_aboutClick(); },
       true},
      {"the about panel over the firmware panel",
       {.params = kUnitA},
       [](TForm1& f) {
         f.mn_fw_loadClick();
         f.mn_aboutClick();
       },
       false},
  };
  for (const Case& c : cases) {
    start_sim(c.device);
    TForm1& f = connected_form();
    if (c.then) c.then(f);
    EXPECT_EQ(ui().mn_save.enabled, c.enabled) << c.what;
    EXPECT_EQ(ui().mn_load.enabled, c.enabled) << c.what;
    // user_clicks returns false for a greyed item, so the flag expected of the item is also the
    // result expected of the click.
    EXPECT_EQ(f.user_clicks("mn_save"), c.enabled) << c.what;
  }
}

TEST_F(SettingsFileTest, ItemsAreGreyedThroughAnUploadAndWhenTheDeviceGoes) {
  write_file("a.upd", package_text({}));
  start_sim({.params = kUnitA});
  record_port(sim().port());
  // The form is built step by step here, since connected_form() would already have run the
  // identifying tick and hidden the greyed state between creation and that tick.
  TForm1& f = make_form();
  f.FormCreate();
  EXPECT_TRUE(file_items_greyed()) << "the design greys them at creation";
  f.TimerMyTimer();
  ASSERT_TRUE(file_items_enabled());
  // The firmware menu item fills the list of versions but also greys the file items. Going back to
  // the settings enables them again, and panel() then shows the firmware panel without that menu
  // click, so the check during the upload is about the upload and not about the menu.
  f.mn_fw_loadClick();
  f.mn_settingsClick();
  f.panel(PANEL_FIRMWARE);
  // Counts the states seen during the upload. Without the check that it is above zero, the test
  // would pass even if the callback never saw a running upload.
  int seen_running = 0;
  host_.on_changed = [&](const FormState& s) {
    if (!s.upload_running) return;
    ++seen_running;
    EXPECT_FALSE(s.mn_save.enabled || s.mn_load.enabled) << "greyed while the upload runs";
  };
  f.fw_but_updClick();
  EXPECT_GT(seen_running, 0);
  // The callback holds a reference to the local seen_running, while host_ belongs to the fixture
  // and outlives this function, so it must be dropped before the test returns.
  host_.on_changed = nullptr;
  f.mn_settingsClick();
  EXPECT_TRUE(file_items_enabled());

  sim().set_faults({.no_device = true});
  f.TimerMyTimer();
  EXPECT_TRUE(file_items_greyed()) << "the device went";
}

TEST_F(SettingsFileTest, SaveThenLoadWritesOnlyWhatDiffers) {
  start_sim({.params = kUnitA});
  TForm1& f = connected_form();
  const std::filesystem::path file = dir_ / "unit-a.json";
  host_.chosen = file;
  // The date on either side of the click: a save across midnight has either.
  const std::string day_before = utc_now_text().substr(0, 10);
  ASSERT_TRUE(f.user_clicks("mn_save"));
  const std::string day_after = utc_now_text().substr(0, 10);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].kind, FileDialog::kSave);
  const std::string proposed = host_.dialogs[0].proposed.filename().string();
  // rfind with position 0 can match only at the start, so equality with 0 means "begins with".
  // What follows the date in the name is left open.
  EXPECT_TRUE(proposed.rfind("Zetlin Kolva 20-" + day_before, 0) == 0 ||
              proposed.rfind("Zetlin Kolva 20-" + day_after, 0) == 0)
      << proposed;
  EXPECT_EQ(host_.dialogs[0].proposed.parent_path(), dir_);
  EXPECT_TRUE(host_.messages.empty());
  const SettingsFileRead saved = read_settings_file(file);
  ASSERT_TRUE(saved.file);
  EXPECT_EQ(saved.file->device_code, 'H');
  EXPECT_EQ(saved.file->firmware, "1.3");
  // The size must be asserted before the loop, which indexes the file's settings by row. The rows
  // are expected in the order of kSettings, while the values are looked up in kUnitA by parameter
  // number.
  ASSERT_EQ(saved.file->settings.size(), kSettings.size());
  for (std::size_t row = 0; row < kSettings.size(); ++row)
    EXPECT_EQ(saved.file->settings[row].second, kUnitA.at(kSettings[row].param));

  // The unit changes behind the window's back: brake off, direction forward.
  sim().set_param(2, 0);
  // The form is not told of these changes and has run no tick since, so a comparison with what the
  // panel last showed would find no difference. The load has to read the device: brake 0 against 2
  // in the file and direction 0 against 1 give W2=2 and W4=1, and the equal settings give no
  // write.
  sim().set_param(4, 0);
  sim().clear_log();
  host_.dialogs.clear();
  ASSERT_TRUE(f.user_clicks("mn_load"));
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].kind, FileDialog::kOpen);
  EXPECT_EQ(writes(), (std::vector<std::string>{"W2=2", "W4=1"}));
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_NE(host_.questions[0].find("Тормоз: Выключен → Жесткий"), std::string::npos)
      << host_.questions[0];
  EXPECT_NE(host_.questions[0].find("Вращение: Вперед → Назад"), std::string::npos)
      << host_.questions[0];
  EXPECT_EQ(host_.questions[0].find("Отсечка:"), std::string::npos) << "only what differs";
  EXPECT_EQ(ui().combo("combo_brake").item_index, 2) << "the panel shows the value read back";
  EXPECT_EQ(ui().combo("combo_direction").item_index, 1);
  EXPECT_TRUE(host_.messages.empty());

  // Loaded again, nothing differs: told, nothing written.
  sim().clear_log();
  // Called directly, so no file dialog is involved. Equal settings end in a message, not in a
  // question.
  f.load_settings_from(file);
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("уже совпадают"), std::string::npos) << host_.messages[0];
}

TEST_F(SettingsFileTest, LoadAnsweredNoOrNotKeptByTheDevice) {
  sim::Options options{.params = kUnitA};
  // The device answers a write to parameter 3 but keeps its old value. Only reading back after the
  // write can reveal this. set_param still changes it, as the simulator's own setting.
  options.faults.read_only_params = {3};
  start_sim(options);
  TForm1& f = connected_form();
  const std::filesystem::path file = dir_ / "unit.json";
  f.save_settings_to(file);
  sim().set_param(3, 0);
  sim().set_param(1, 1);

  // The answer given to the next question. The difference stays on the device, so the second load
  // below meets the same two settings with the answer yes.
  host_.yes = false;
  sim().clear_log();
  f.load_settings_from(file);
  EXPECT_TRUE(writes().empty()) << "answered no";
  EXPECT_EQ(host_.questions.size(), 1u);

  host_.yes = true;
  sim().clear_log();
  f.load_settings_from(file);
  // Both writes are sent, and only the second fails to stick: timing goes out as 1 (15 degrees)
  // and comes back as 0 (7 degrees), while cutoff goes from 1 to 2. The panel therefore ends with
  // timing at 0 and cutoff at 2.
  EXPECT_EQ(writes(), (std::vector<std::string>{"W1=2", "W3=1"}));
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("Тайминг: записано 15 градусов, прочитано 7 градусов"),
            std::string::npos)
      << host_.messages[0];
  EXPECT_EQ(ui().combo("combo_timing").item_index, 0) << "shown as read back";
  EXPECT_EQ(ui().combo("combo_cutoff").item_index, 2);
}

// The monitor waits while the question stands: a device swapped or gone
// meanwhile is found before anything is written.
TEST_F(SettingsFileTest, ADeviceSwappedUnderTheQuestionGetsNothing) {
  struct Case {
    const char* what;
    std::function<void(sim::Simulator&)> meanwhile;
    const char* says;
  };
  // Both cases act on the device code, which the load must ask for again after the answer. A code
  // held from the identification would still match and let the write through.
  const Case cases[] = {
      {"another device", [](sim::Simulator& s) { s.set_param(PARAM_DEVICE_CODE, 'I'); },
       "сменилось"},
      {"no answer", [](sim::Simulator& s) { s.set_faults({.silent_params = {PARAM_DEVICE_CODE}}); },
       "не отвечает"},
  };
  for (const Case& c : cases) {
    start_sim({.params = kUnitA});
    TForm1& f = connected_form();
    const std::filesystem::path file = dir_ / "unit.json";
    f.save_settings_to(file);
    // Makes the brake differ from the file. With nothing to write no question would be asked, and
    // the change made during it would never happen.
    sim().set_param(2, 0);
    host_.messages.clear();
    // Runs while the question stands, before the form gets its answer, which is the only moment
    // the case can reach.
    host_.on_question = [&](const std::string&) { c.meanwhile(sim()); };
    sim().clear_log();
    f.load_settings_from(file);
    EXPECT_TRUE(writes().empty()) << c.what;
    ASSERT_EQ(host_.messages.size(), 1u) << c.what;
    EXPECT_NE(host_.messages[0].find(c.says), std::string::npos) << host_.messages[0];
  }
}

TEST_F(SettingsFileTest, FilesThatAreNoBackupOfThisDeviceWriteNothing) {
  start_sim({.params = kUnitA});
  TForm1& f = connected_form();
  std::filesystem::create_directory(dir_ / "folder.json");
  // 'I' is code 73 and the connected device is 'H', code 72, the two numbers the message must
  // name. The file is otherwise well formed, so the code alone refuses it.
  write_file("other.json", settings_file_text('I', "1.3", {{&kSettings[1], 0}}));
  write_file("junk.json", "not a settings file\n");
  struct Case {
    const char* file;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"other.json", {"other.json", "кодом 73 (Zetlin Kolva 40)", "кодом 72 (Zetlin Kolva 20)"}},
      {"junk.json", {"junk.json", "не является файлом настроек"}},
      {"folder.json", {"folder.json", "это не файл"}},
      {"missing.json", {"missing.json", "не удается прочитать"}},
  };
  for (const Case& c : cases) {
    host_.messages.clear();
    sim().clear_log();
    f.load_settings_from(dir_ / c.file);
    // Checks all commands, not only writes: a file is refused before the device's settings are
    // even read, using the code known from the identification.
    EXPECT_TRUE(commands().empty()) << c.file << ": nothing on the wire";
    EXPECT_TRUE(host_.questions.empty()) << c.file;
    ASSERT_EQ(host_.messages.size(), 1u) << c.file;
    for (const std::string& part : c.named)
      EXPECT_NE(host_.messages[0].find(part), std::string::npos) << host_.messages[0];
  }
}

// In English the dialog, the question and the refusal speak English, with the
// panel's own words for the settings and their values.
TEST_F(SettingsFileTest, InEnglishTheDialogAndTheBoxesSpeakEnglish) {
  start_sim({.params = kUnitA});
  TForm1& f = connected_form();
  ASSERT_TRUE(f.user_clicks("mn_language"));
  // The file holds the brake alone. The device's other settings are neither compared nor written,
  // so the question has a single line, Hard (2) to Off (0), and the only write is W2=0.
  write_file("unit.json", settings_file_text('H', "1.3", {{&kSettings[1], 0}}));
  write_file("other.json", settings_file_text('I', "1.3", {{&kSettings[1], 0}}));
  host_.chosen = dir_ / "unit.json";
  ASSERT_TRUE(f.user_clicks("mn_load"));
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].title, "Load settings");
  ASSERT_EQ(host_.questions.size(), 1u);
  EXPECT_EQ(host_.questions[0], "These settings differ from the file \"" +
                                    path_to_utf8(dir_ / "unit.json") +
                                    "\" (now → in the file):\n\n"
                                    "Brake: Hard → Off\n\nWrite these settings to the device?");
  EXPECT_EQ(writes(), std::vector<std::string>{"W2=0"});

  sim().clear_log();
  host_.messages.clear();
  f.load_settings_from(dir_ / "other.json");
  EXPECT_TRUE(commands().empty());
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0],
            "The file \"" + path_to_utf8(dir_ / "other.json") +
                "\" was saved for the device with code 73 (Zetlin Kolva 40), "
                "but the device connected has code 72 (Zetlin Kolva 20). Nothing was written.");
}

TEST_F(SettingsFileTest, SaveFailuresNameTheFileAndTheReason) {
  start_sim({.params = kUnitA});
  TForm1& f = connected_form();
  std::filesystem::create_directory(dir_ / "folder.json");
  f.save_settings_to(dir_ / "folder.json");
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_NE(host_.messages[0].find("folder.json"), std::string::npos) << host_.messages[0];
  EXPECT_NE(host_.messages[0].find("это не файл"), std::string::npos) << host_.messages[0];

  // An empty choice stands for a dialog the user cancelled. The click itself still succeeds
  // because the item is enabled.
  host_.chosen.reset();
  sim().clear_log();
  ASSERT_TRUE(f.user_clicks("mn_save"));
  EXPECT_TRUE(commands().empty()) << "a cancelled dialog reads nothing";
  // Still the one message from the failed save above: cancelling adds none.
  EXPECT_EQ(host_.messages.size(), 1u);
}

// ---- the journal of an upload cut short ----------------------------------

class JournalTest : public SettingsFileTest {
 protected:
  // Each call makes a new journal over the same state folder, so the tests see what the form put
  // on disk and not a copy held in memory.
  UploadJournal journal() { return UploadJournal(state_dir(), warnings_); }
  std::ostringstream warnings_;
};

TEST_F(JournalTest, AnUploadCutShortIsToldAndItsPackageSelectedOnTheNextIdentification) {
  write_file("a.upd", package_text({.version = "1.4"}));
  write_file("b.upd", package_text({.version = "1.5"}));
  // Pass 2's block 5 is refused every time: the upload ends there.
  start_sim({.faults = {.reject_block = {{kImageBlocks + 4, 10}}}});
  TForm1& f = connected_form();
  f.mn_fw_loadClick();
  ASSERT_EQ(ui().fw_lst_av_vers.items, (std::vector<std::string>{"1.4", "1.5"}));
  // Picks the second package on purpose. Index 0 is where the list stands when nothing is selected
  // from the journal, so only index 1 can show that the journal chose it.
  ASSERT_TRUE(f.user_picks("fw_lst_av_vers", 1));
  f.fw_but_updClick();
  ASSERT_EQ(host_.messages, std::vector<std::string>{"Ошибка подключения!"});
  const auto entry = journal().load(sim().port());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->passes_done, 1);
  EXPECT_EQ(entry->block_reached, 5);
  EXPECT_EQ(entry->package.filename(), "b.upd");
  EXPECT_EQ(entry->port, sim().port());

  struct Case {
    const char* what;
    std::function<void()> change;
    bool selected;
  };
  // The order matters: the second case overwrites b.upd for good. Both read the same record, so
  // telling the user about it must not clear it.
  const Case cases[] = {
      {"the same package", [] {}, true},
      {"the package rebuilt with another image",
       [this] {
         // The same size, one byte changed: still listed, but not the package that was cut short.
         std::string rebuilt = package_text({.version = "1.5"});
         // "[Hex]" is 5 characters and the line end 2, so +7 is the first digit of the image. The
         // first byte of block 0 is 3, and its "03" becomes "FF".
         rebuilt.replace(rebuilt.find("[Hex]") + 7, 2, "FF");
         write_file("b.upd", rebuilt);
       },
       false},
  };
  for (const Case& c : cases) {
    c.change();
    host_.messages.clear();
    TForm1& again = connected_form();  // the next start of the window
    ASSERT_EQ(host_.messages.size(), 1u) << c.what;
    const std::string& box = host_.messages[0];
    for (const char* part : {"b.upd", "1.5", "проход 2 из 2", "блок 5", "еще раз"})
      EXPECT_NE(box.find(part), std::string::npos) << c.what << ": " << box;
    EXPECT_EQ(visible_panel(ui()), PANEL_FIRMWARE) << c.what;
    EXPECT_EQ(ui().fw_lst_av_vers.item_index, c.selected ? 1 : 0) << c.what;
    // The request to press the button appears only when the package was selected again. With a
    // changed image the box still tells of the upload but does not offer to repeat it at once.
    EXPECT_EQ(box.find("нажмите") != std::string::npos, c.selected) << c.what << ": " << box;
    (void)again;
  }
}

TEST_F(JournalTest, SuccessOrTheNewVersionClearsTheJournal) {
  write_file("a.upd", package_text({.version = "1.4"}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  TForm1& f = connected_form();
  f.mn_fw_loadClick();
  f.fw_but_updClick();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_FALSE(journal().load(sim().port())) << "a success clears it";
  EXPECT_FALSE(std::filesystem::exists(journal().file(sim().port())));

  // An entry left by a run that ended before it could clear it: the device
  // shows the package's version, so it finished.
  JournalEntry left{.device_code = 'H',
                    .port = sim().port(),
                    .major_before = 1,
                    .minor_before = 2,
                    .package = dir_ / "a.upd",
                    .package_version = "1.3",
                    .image_hash = "0",
                    .started = "2026-12-15 12:00:00 UTC"};
  ASSERT_TRUE(journal().record(left));
  sim().set_param(PARAM_FW_MAJOR, 1);
  // The device now shows 1.3, equal to package_version and different from the 1.2 recorded before
  // the upload. That is what marks the entry as finished.
  sim().set_param(PARAM_FW_MINOR, 3);
  connected_form();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(journal().file(sim().port())));

  // Another device's entry stays and tells nothing.
  left.device_code = 'I';
  // The port is the same and the device still shows the package's version, so the device code is
  // the only thing that keeps this entry from being cleared.
  ASSERT_TRUE(journal().record(left));
  connected_form();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_TRUE(journal().load(sim().port()));
}

// What a record holds is read from a file: the box shows it escaped.
TEST_F(JournalTest, TheBoxShowsTheRecordsValuesEscaped) {
  start_sim();
  ASSERT_TRUE(journal().record({.device_code = 'H',
                                .port = sim().port(),
                                .major_before = 1,
                                .minor_before = 3,
                                .package = dir_ / "fw\xC2\x9B"
                                                  "2J.upd",
                                .package_version = "1.4\xFF",
                                .image_hash = "0",
                                .started = "2026-12-15 \xC2\x9B"
                                           "31m12:00"}));
  connected_form();
  ASSERT_EQ(host_.messages.size(), 1u);
  const std::string& box = host_.messages[0];
  for (const char* part : {"fw\\u009B2J.upd", "1.4\\xFF", "2026-12-15 \\u009B31m12:00"})
    EXPECT_NE(box.find(part), std::string::npos) << box;
  EXPECT_EQ(box.find("\xC2\x9B"), std::string::npos) << box;
}

// Another port's record is neither told on this port nor cleared by a
// success here: that cable's upload may be running, or cut short.
TEST_F(JournalTest, AnotherPortsRecordIsLeftAlone) {
  write_file("a.upd", package_text({.version = "1.4"}));
  start_sim({.version_after_upload = sim::VersionPair{1, 4}});
  const JournalEntry elsewhere{.device_code = 'H',
                               .port = "/dev/ttyUSB7",
                               .major_before = 1,
                               .minor_before = 3,
                               .package = dir_ / "a.upd",
                               .package_version = "1.4",
                               .image_hash = "0",
                               .started = "2026-12-15 12:00:00 UTC"};
  // Device code, package and version all match the upload made below. Only the port differs, so
  // the record survives unchanged only if the journal goes by port.
  ASSERT_TRUE(journal().record(elsewhere));
  TForm1& f = connected_form();
  EXPECT_TRUE(host_.messages.empty()) << "another port's upload is not told";
  f.mn_fw_loadClick();
  f.fw_but_updClick();
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_FALSE(journal().load(sim().port())) << "this port's record went";
  EXPECT_EQ(journal().load(elsewhere.port), elsewhere);
  EXPECT_EQ(warnings_.str(), "");
}

}  // namespace
}  // namespace kolva::testing
