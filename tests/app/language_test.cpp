// The window in Russian (as designed) and in English: every text in both, the
// language chosen at start-up, and the switch from the help menu, kept in
// "KVAT.ini" without touching the file's other bytes.
#include <map>
#include <memory>

#include "app_fixture.h"
#include "package_verdict.h"

namespace kolva::testing {
namespace {

// The expected caption of one control in each language. caption_of() finds the control by name
// among the menu items, two buttons and the labels, so a row for another kind of control needs a
// new search there. Rows with equal texts pin down what must stay the same in both languages, such
// as the version line and the separator "-".
struct Worded {
  const char* name;  // a control or menu item
  const char* ru;
  const char* en;
};

// Every caption the window keeps from its creation, by control; the Russian
// ones are the design's, byte for byte.
const Worded kControls[] = {
    {"fw_capt_device", "Устройство:", "Device:"},
    {"fw_capt_cur", "Текущая прошивка:", "Current firmware:"},
    {"fw_capt_av_ver", "Доступные версии:", "Versions:"},
    {"fw_but_upd", "Обновить", "Update"},
    {"about_lbl1", "Kolva Prog Tool v 0.1b", "Kolva Prog Tool v 0.1b"},
    {"about_site", "https://kolva.example.org", "https://kolva.example.org"},
    {"about_lbl2", "© 2026 Kolva Prog Tool authors", "© 2026 Kolva Prog Tool authors"},
    {"bt_ok_about", "Ok", "Ok"},
    {"status_lbl", "Кабель подключен. Ожидаю устройство.",
     "Cable connected. Waiting for a device."},
    {"cutoff_caption", "Отсечка", "Cutoff"},
    {"brake_caption", "Тормоз", "Brake"},
    {"timing_caption", "Тайминг", "Timing"},
    {"direction_caption", "Вращение", "Rotation"},
    {"N1", "Файл", "File"},
    {"mn_save", "Сохранить", "Save"},
    {"mn_load", "Загрузить", "Load"},
    {"N4", "-", "-"},
    {"mn_exit", "Выход", "Exit"},
    {"N8", "Режим", "Mode"},
    {"mn_settings", "Настройка", "Settings"},
    {"mn_fw_load", "Прошивка", "Firmware"},
    {"mn_melodies", "Загрузка мелодий", "Load melodies"},
    {"N6", "Помощь", "Help"},
    {"mn_usb_search", "Поиск USB-кабеля", "Find the USB cable"},
    {"mn_about", "О программе", "About"},
    {"mn_doctor", "Проверка подключения…", "Check the connection…"},
    {"mn_language", "Language / Язык", "Language / Язык"},
};

using Items = std::vector<std::string>;
// Expected items by combo name, Russian first in the pair and English second. They are compared as
// whole vectors, so order and count matter, and so does the trailing space in "6-12 NiXX ".
const std::map<std::string, std::pair<Items, Items>> kListItems = {
    {"combo_cutoff",
     {{"6-12 NiXX ", "1-4 LiFePo", "1-4 LiPo", "в вольтах ->"},
      {"6-12 NiXX ", "1-4 LiFePo", "1-4 LiPo", "in volts ->"}}},
    {"combo_brake", {{"Выключен", "Мягкий", "Жесткий"}, {"Off", "Soft", "Hard"}}},
    {"combo_timing",
     {{"7 градусов", "15 градусов", "22 градуса"}, {"7 degrees", "15 degrees", "22 degrees"}}},
    {"combo_direction", {{"Вперед", "Назад"}, {"Forward", "Reverse"}}},
};

// A caption by the name of its control or menu item.
std::string caption_of(const FormState& s, const std::string& name) {
  for (const MenuItem* item : s.menu())
    if (item->name == name) return item->caption;
  for (const Button* b : {&s.fw_but_upd, &s.bt_ok_about})
    if (b->name == name) return b->caption;
  for (const Label* l : s.labels())
    if (l->name == name) return l->caption;
  // A mistyped name in a table is recorded as a failure and the run goes on with an empty caption.
  // An ASSERT macro could not be used here, since it returns without a value and this function
  // returns a string.
  ADD_FAILURE() << "no control " << name;
  return {};
}

// Holds for a window in its starting state only: kControls lists the start-up text of status_lbl,
// which the monitor later replaces. A caller with a window already in use must put that text back
// first or check the captions itself.
void expect_worded(const FormState& s, Language language) {
  const bool en = language == Language::kEnglish;
  EXPECT_EQ(s.language, language);
  for (const Worded& w : kControls) EXPECT_EQ(caption_of(s, w.name), en ? w.en : w.ru) << w.name;
  for (const auto& [list, items] : kListItems)
    EXPECT_EQ(s.combo(list).items, en ? items.second : items.first) << list;
  // Numbers are no words.
  EXPECT_EQ(s.combo("combo_user_cutoff").items.front(), "5.5");
  EXPECT_EQ(s.caption, "Zetlin Kolva Prog Tool");
}

// First checks windows made in each language against the tables, then that a switched window
// equals one made in the new language, compared as whole states.
TEST(WindowTexts, EveryControlInBothLanguages) {
  expect_worded(FormState(), Language::kRussian);
  expect_worded(FormState(Language::kEnglish), Language::kEnglish);
  // Switching words the whole window as if it had been made in that
  // language; the status line is the model's to word.
  FormState s;
  s.set_language(Language::kEnglish);
  FormState english(Language::kEnglish);
  // The switch has left the Russian status line in an otherwise English window. It is copied into
  // the reference window so that the comparison of whole states tests everything else.
  EXPECT_EQ(s.status_lbl.caption, "Кабель подключен. Ожидаю устройство.");
  english.status_lbl.caption = s.status_lbl.caption;
  EXPECT_TRUE(s == english);
  // Switching back must give exactly a new default window, so no English text or other trace of
  // the first switch may remain.
  s.set_language(Language::kRussian);
  EXPECT_TRUE(s == FormState());
}

TEST(WindowTexts, BoxesInBothLanguages) {
  CloseGate gate;
  // With an upload begun, request_close() answers with the words to show the user, and the
  // language is passed in on each call.
  gate.begin_upload();
  EXPECT_EQ(gate.request_close(false, Language::kRussian),
            "Идёт обновление прошивки. Дождитесь его окончания.");
  EXPECT_EQ(gate.request_close(false, Language::kEnglish),
            "A firmware update is running. Wait for it to end.");

  // The Russian words of each refusal are checked in the package tests.
  struct Refusal {
    PackageFault fault;
    std::size_t blocks;
    std::string en;
  };
  // The block count matters to the kWrongSize rows alone: 1 takes the singular "block" and 22 the
  // plural. The other faults carry 0 and their sentences give no count.
  const Refusal refusals[] = {
      {PackageFault::kNoFirmware, 0, "The update file holds no firmware: fw.upd"},
      {PackageFault::kDamaged, 0, "The update file is damaged: fw.upd, line 15"},
      {PackageFault::kWrongSize, 1,
       "The update file holds 1 block instead of the 97 the device needs: fw.upd"},
      {PackageFault::kWrongSize, 22,
       "The update file holds 22 blocks instead of the 97 the device needs: fw.upd"},
      {PackageFault::kUnknownSize, 0, "This device's firmware size is unknown: fw.upd"},
      {PackageFault::kOtherDevice, 0, "The update file is not for this device: fw.upd"},
  };
  for (const Refusal& r : refusals) {
    PackageVerdict verdict;
    verdict.fault = r.fault;
    verdict.line = 15;
    verdict.blocks = r.blocks;
    verdict.device_blocks = 97;
    EXPECT_EQ(update_refusal_message(verdict, "fw.upd", Language::kEnglish), r.en);
  }
}

TEST(WindowLanguage, FromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<Language> language;
  };
  const auto ru = Language::kRussian;
  const auto en = Language::kEnglish;
  // An empty result means that the variables name no language. In a LANGUAGE list the first entry
  // decides: "fr_FR:ru" gives English although Russian comes second and LANG is Russian. The
  // language code must match whole, so "rus_RU" is not taken for "ru" and falls to English like
  // other languages.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"LANG", "ru_RU.UTF-8"}}, ru},
      {{{"LANG", "en_US.UTF-8"}}, en},
      {{{"LANG", "de_DE.UTF-8"}}, en},
      {{{"LANG", "uk_UA.UTF-8"}}, en},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "POSIX"}}, std::nullopt},
      {{{"LANG", ""}}, std::nullopt},
      {{{"LANG", "ru"}}, ru},
      {{{"LANG", "rus_RU"}}, en},
      // LC_ALL before LC_MESSAGES before LANG; empty ones do not count.
      {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_GB"}, {"LANG", "en_GB"}}, ru},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "en_GB"}}, ru},
      {{{"LC_MESSAGES", "en_GB"}, {"LANG", "ru_RU"}}, en},
      // LANGUAGE leads under a locale that names a language, not under "C".
      {{{"LANGUAGE", "ru:en"}, {"LANG", "en_US.UTF-8"}}, ru},
      {{{"LANGUAGE", "fr_FR:ru"}, {"LANG", "ru_RU.UTF-8"}}, en},
      {{{"LANGUAGE", "ru"}, {"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANGUAGE", "ru"}}, std::nullopt},
      {{{"LANGUAGE", ""}, {"LANG", "ru_RU.UTF-8"}}, ru},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.env) shown += name + "=" + value + " ";
    // The variables come from the case's map, not from the process, so the machine's own locale
    // cannot change the result. A variable that is not set gives nullopt, while one set to ""
    // gives an empty string; the table has cases of both.
    const auto variable = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(language_of_environment(variable), c.language) << shown;
  }
}

using LanguageTest = AppTest;

// For a form that a test builds itself instead of through make_form().
const FormState& ui_of(const TForm1& f) {
  return f.state();
}

TEST_F(LanguageTest, AtStartTheKeptChoiceLeadsThenTheUsersLanguageThenRussian) {
  struct Case {
    std::optional<std::string> file;  // KVAT.ini, none: no file
    std::optional<Language> ui;
    Language language;
  };
  const auto ru = Language::kRussian;
  const auto en = Language::kEnglish;
  // The key counts only within [KVAT], and spaces around it and the case of its value are ignored,
  // as " = EN " shows. An unknown value such as "de" counts as no choice. The last row gives its
  // length because the text is 21 bytes and the NUL is the 22nd: built from the bare literal, the
  // string would end before the NUL and the file would be readable.
  const Case cases[] = {
      {std::nullopt, std::nullopt, ru},
      {std::nullopt, en, en},
      {std::nullopt, ru, ru},
      {"[KVAT]\r\nPort=0\r\n", en, en},
      {"[KVAT]\r\nPort=0\r\nLanguage=ru\r\n", en, ru},
      {"[KVAT]\r\nLanguage=en\r\n", ru, en},
      {"[KVAT]\r\nLanguage = EN \r\n", std::nullopt, en},
      {"[KVAT]\r\nLanguage=de\r\n", std::nullopt, ru},
      {"[Other]\r\nLanguage=en\r\n", std::nullopt, ru},
      {std::string("[KVAT]\r\nLanguage=en\r\n\0", 22), std::nullopt, ru},  // unreadable
  };
  for (const Case& c : cases) {
    // Each case starts without the file of the one before; otherwise the rows that mean "no file"
    // would read an old choice.
    std::filesystem::remove(ini());
    if (c.file) write_file("KVAT.ini", *c.file);
    FormEnvironment env = test_environment(dir_);
    env.ui_language = c.ui;
    EXPECT_EQ(window_language(env), c.language) << c.file.value_or("no file");
    // The form is compared before FormCreate() runs, so the language must already be in force when
    // the constructor ends.
    EXPECT_TRUE(TForm1(host_, env).state() == FormState(c.language)) << c.file.value_or("no file");
  }
}

TEST_F(LanguageTest, TheMenuSwitchesEveryTextAtOnceAndKeepsTheChoice) {
  start_sim();
  // The file mixes line endings, holds a comment and has a second Port key in another section. The
  // checks below compare it byte for byte, so a rewrite that tidied any of this would fail. [KVAT]
  // comes last, which is why the new key is expected at the very end.
  const std::string before =
      "; kept as it is\r\n[Other]\nPort=1\n\n[KVAT]\r\nPort=" + sim().port() + "\r\n";
  write_file("KVAT.ini", before);
  make_form();
  form().FormCreate();
  form().TimerMyTimer();
  ASSERT_EQ(ui().status_lbl.caption, "Подключен: Zetlin Kolva 20");
  // The switch replaces the items of the combo boxes; the selected index is noted here to check
  // that the user's selection survives it.
  const int brake = ui().combo("combo_brake").item_index;
  const int changes = host_.changes;

  ASSERT_TRUE(form().user_clicks("mn_language"));
  EXPECT_EQ(host_.changes, changes + 1) << "one drawing shows the whole switch";
  // A copy, because the status line is overwritten below. By now it tells of the connected device,
  // while kControls expects the start-up text.
  FormState english = ui();
  EXPECT_EQ(english.status_lbl.caption, "Connected: Zetlin Kolva 20");
  EXPECT_EQ(english.combo("combo_brake").item_index, brake);
  EXPECT_EQ(english.fw_device_descript.caption, "Zetlin Kolva 20");
  english.status_lbl.caption = text("status_start", Language::kEnglish);
  for (const Worded& w : kControls) EXPECT_EQ(caption_of(english, w.name), w.en) << w.name;
  EXPECT_EQ(read_file("KVAT.ini"), before + "Language=en\r\n");

  // A new start speaks English; the monitor's words follow.
  form_.reset();
  // The new form has only KVAT.ini to learn the choice from, since the old one is gone.
  make_form();
  EXPECT_EQ(ui().language, Language::kEnglish);
  form().FormCreate();
  EXPECT_EQ(ui().status_lbl.caption, "USB cable connected: " + sim().port());

  ASSERT_TRUE(form().user_clicks("mn_language"));
  EXPECT_EQ(ui().status_lbl.caption, "USB-cable подключен" + sim().port());
  // The value is replaced where it stands: a second Language line would make the file longer than
  // this.
  EXPECT_EQ(read_file("KVAT.ini"), before + "Language=ru\r\n");
}

// "Language / Язык" opens the catalogue's languages, each named in its own
// words, the one the window speaks checked. Choosing one speaks it and keeps
// it; choosing the one in force changes no word.
TEST_F(LanguageTest, TheLanguageMenuListsTheCatalogue) {
  // Gives each item as "name caption", with " *" after the checked one, so one comparison covers
  // order, wording and the check mark. The parent and checkable flags are tested in passing at
  // every call.
  const auto listed = [this] {
    std::vector<std::string> items;
    for (const MenuItem& item : ui().language_items) {
      EXPECT_EQ(item.parent, "mn_language") << item.name;
      EXPECT_TRUE(item.checkable) << item.name;
      items.push_back(item.name + " " + item.caption + (item.checked ? " *" : ""));
    }
    return items;
  };
  start_sim();
  write_file("KVAT.ini", "[KVAT]\r\nPort=" + sim().port() + "\r\n");
  make_form();
  form().FormCreate();
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"mn_language_ru Русский *", "mn_language_en English"}));

  // Copied before the click, as ui() would show the state after it.
  const FormState russian = ui();
  ASSERT_TRUE(form().user_clicks("mn_language_ru"));
  EXPECT_EQ(ui().language, Language::kRussian);
  EXPECT_EQ(ui().status_lbl.caption, russian.status_lbl.caption);

  ASSERT_TRUE(form().user_clicks("mn_language_en"));
  EXPECT_EQ(ui().language, Language::kEnglish);
  EXPECT_EQ(ui().N1.caption, "File");
  EXPECT_EQ(listed(),
            (std::vector<std::string>{"mn_language_ru Русский", "mn_language_en English *"}));
  EXPECT_EQ(read_file("KVAT.ini"), "[KVAT]\r\nPort=" + sim().port() + "\r\nLanguage=en\r\n");

  // The item itself takes the next language: with two, the other one.
  ASSERT_TRUE(form().user_clicks("mn_language"));
  EXPECT_EQ(ui().language, Language::kRussian);
  EXPECT_EQ(listed().front(), "mn_language_ru Русский *");

  // A click on a name the menu does not hold is reported as false.
  EXPECT_FALSE(form().user_clicks("mn_language_de")) << "no such language";
}

TEST_F(LanguageTest, TheUnreadableSettingsFileIsToldInEitherLanguageAndNotWritten) {
  // A directory in the file's place cannot be read as a file, whatever rights the tests run with,
  // which removing read permission would not ensure.
  std::filesystem::create_directory(ini());
  make_form();
  form().FormCreate();
  EXPECT_EQ(ui().status_lbl.caption, "Не удается прочитать KVAT.ini: это не файл");
  // The failure is still shown after the switch, only in the other language, so the status line is
  // worded anew rather than kept as finished text. The directory must still be there and no error
  // raised, though the choice could not be saved.
  ASSERT_TRUE(form().user_clicks("mn_language"));
  EXPECT_EQ(ui().status_lbl.caption, "Cannot read KVAT.ini: not a file");
  EXPECT_TRUE(std::filesystem::is_directory(ini()));
  EXPECT_TRUE(host_.errors.empty());
}

// The file is first written by the search that finds the cable: a file
// there tells the start-up that no search is needed. A choice made before
// waits for that search.
TEST_F(LanguageTest, AChoiceBeforeTheFirstSearchIsKeptWithTheFoundPort) {
  sim::Simulator& cable = start_sim();
  // The list is shared with the callback, so a port added later is seen by a form that already
  // exists. A plain vector captured by value would stay empty.
  auto candidates = std::make_shared<std::vector<std::string>>();
  FormEnvironment env = test_environment(dir_);
  env.cable_candidates = [candidates] { return *candidates; };
  TForm1 f(host_, env);
  f.FormCreate();  // no port to probe: nothing found
  ASSERT_FALSE(std::filesystem::exists(ini()));
  ASSERT_TRUE(f.user_clicks("mn_language"));
  EXPECT_FALSE(std::filesystem::exists(ini())) << "no file before the cable is found";

  // From here on the cable can be found. The English status below shows that the form kept the
  // earlier choice in memory, and the search then writes port and language together.
  candidates->push_back(cable.port());
  ASSERT_TRUE(f.user_clicks("mn_usb_search"));
  EXPECT_EQ(ui_of(f).status_lbl.caption, "USB cable found");
  EXPECT_EQ(read_file("KVAT.ini"), "[KVAT]\r\nPort=" + cable.port() + "\r\nLanguage=en\r\n");
}

}  // namespace
}  // namespace kolva::testing
