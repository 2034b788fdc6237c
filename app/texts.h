#pragma once
// Every text the window shows, in Russian (the design's own words, the
// default) and in English: one row per text, found by its key.
//
// Adding a text is one row: put {"key", "Русский", "English"} into kTexts and
// ask for it with text("key", language). The key is checked when the program
// is compiled: a key without a row does not build. Keys of the design's
// controls and menu items are the controls' own names ("fw_capt_device",
// "mn_about"); the others say what the text is for. Device names, version
// numbers, port and file names are never translated, and the command line
// speaks English only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kolva {

enum class Language : std::uint8_t { kRussian, kEnglish };

struct TextRow {
  std::string_view key;
  const char* ru;
  const char* en;
};

inline constexpr auto kTexts = std::to_array<TextRow>({
    // ---- the firmware panel
    {"fw_capt_device", "Устройство:", "Device:"},
    {"fw_capt_cur", "Текущая прошивка:", "Current firmware:"},
    {"fw_capt_av_ver", "Доступные версии:", "Versions:"},
    {"fw_but_upd", "Обновить", "Update"},
    // ---- the about panel: names and addresses, the same in both
    {"about_lbl1", "Kolva Prog Tool v 0.1b", "Kolva Prog Tool v 0.1b"},
    {"about_site", "https://kolva.example.org", "https://kolva.example.org"},
    {"about_lbl2", "© 2026 Kolva Prog Tool authors", "© 2026 Kolva Prog Tool authors"},
    {"bt_ok_about", "Ok", "Ok"},
    // ---- the menus
    {"N1", "Файл", "File"},
    {"mn_save", "Сохранить", "Save"},
    {"mn_load", "Загрузить", "Load"},
    {"mn_exit", "Выход", "Exit"},
    {"N8", "Режим", "Mode"},
    {"mn_settings", "Настройка", "Settings"},
    {"mn_fw_load", "Прошивка", "Firmware"},
    {"mn_melodies", "Загрузка мелодий", "Load melodies"},
    {"N6", "Помощь", "Help"},
    {"mn_usb_search", "Поиск USB-кабеля", "Find the USB cable"},
    {"mn_about", "О программе", "About"},
    {"mn_doctor", "Проверка подключения…", "Check the connection…"},
    // Read by whoever cannot read the window's current language.
    {"mn_language", "Language / Язык", "Language / Язык"},
    // ---- the settings panel: the captions of the lines, then the lists' items
    {"cutoff_caption", "Отсечка", "Cutoff"},
    {"brake_caption", "Тормоз", "Brake"},
    {"timing_caption", "Тайминг", "Timing"},
    {"direction_caption", "Вращение", "Rotation"},
    {"cutoff_nixx", "6-12 NiXX ", "6-12 NiXX "},
    {"cutoff_lifepo", "1-4 LiFePo", "1-4 LiFePo"},
    {"cutoff_lipo", "1-4 LiPo", "1-4 LiPo"},
    {"cutoff_volts", "в вольтах ->", "in volts ->"},
    {"brake_off", "Выключен", "Off"},
    {"brake_soft", "Мягкий", "Soft"},
    {"brake_hard", "Жесткий", "Hard"},
    {"timing_7", "7 градусов", "7 degrees"},
    {"timing_15", "15 градусов", "15 degrees"},
    {"timing_22", "22 градуса", "22 degrees"},
    {"direction_forward", "Вперед", "Forward"},
    {"direction_backward", "Назад", "Reverse"},
    // ---- the status line; a port or a device follows some of them
    {"status_start", "Кабель подключен. Ожидаю устройство.",
     "Cable connected. Waiting for a device."},
    {"status_cable_connected", "USB-cable подключен", "USB cable connected"},
    {"status_cable_connected_on", "USB-cable подключен", "USB cable connected: "},
    {"status_cable_missing", "USB-cable не подключен", "USB cable not connected"},
    {"status_cable_found", "USB-cable найден", "USB cable found"},
    {"status_cable_found_on", "Шнурок найден на ", "Cable found on "},
    {"status_device", "Подключен: ", "Connected: "},
    // "Не удается прочитать KVAT.ini: нет доступа"
    {"status_ini_unreadable", "Не удается прочитать ", "Cannot read "},
    {"ini_dangling_link", "ссылка ведет в никуда", "the link leads nowhere"},
    {"ini_not_a_file", "это не файл", "not a file"},
    {"ini_too_large", "файл слишком велик", "the file is too large"},
    {"ini_unreadable", "нет доступа", "access denied"},
    {"ini_nul_byte", "в файле нулевой байт", "a NUL byte in the file"},
    {"ini_not_text", "это не текстовый файл", "not a text file"},
    // ---- boxes
    {"box_connection_error", "Ошибка подключения!", "Connection error!"},
    {"box_upload_running", "Идёт обновление прошивки. Дождитесь его окончания.",
     "A firmware update is running. Wait for it to end."},
    // Every block acknowledged, yet the device still reports the version it
    // had: {1} the version it reports, {2} the package's.
    {"box_upload_not_taken",
     "Прошивка не обновилась: после обновления устройство сообщает версию {1}, а в пакете "
     "версия {2}. Запустите это же обновление еще раз.",
     "The firmware did not change: after the update the device reports version {1}, but the "
     "package holds version {2}. Run the same update again."},
    // A package the update refuses: "<text><file>"
    {"refusal_no_image",
     "В файле обновления нет прошивки: ", "The update file holds no firmware: "},
    // "<text><file>, <line> <number>"
    {"refusal_damaged", "Файл обновления поврежден: ", "The update file is damaged: "},
    {"refusal_damaged_line", ", строка ", ", line "},
    // "<text><n> <block word><instead of><m><needed><file>"
    {"refusal_size", "В файле обновления ", "The update file holds "},
    {"refusal_size_instead", " вместо ", " instead of "},
    {"refusal_size_needed", ", нужных устройству: ", " the device needs: "},
    // The counting forms: 1, 21 блок; 2-4, 22 блока; 5-20, 25 блоков.
    {"blocks_one", "блок", "block"},
    {"blocks_few", "блока", "blocks"},
    {"blocks_many", "блоков", "blocks"},
    {"refusal_unknown_size",
     "Размер прошивки этого устройства неизвестен: ", "This device's firmware size is unknown: "},
    {"refusal_wrong_device",
     "Файл обновления не подходит к устройству: ", "The update file does not fit the device: "},
    // ---- settings files ("Файл -> Сохранить", "Загрузить") and the box for
    // an upload cut short; {1}, {2}, ... stand for the values put in
    {"file_save_title", "Сохранить настройки", "Save the settings"},
    {"file_load_title", "Загрузить настройки", "Load settings"},
    {"file_type_settings", "Файлы настроек", "Settings files"},
    {"file_type_all", "Все файлы", "All files"},
    // The cutoff voltage's list has no caption of its own: its name in boxes.
    {"file_user_cutoff", "Отсечка, В", "Cutoff, V"},
    {"file_not_a_file", "это не файл", "it is not a file"},
    {"file_unreadable", "его не удается прочитать", "it cannot be read"},
    {"file_too_large", "он слишком велик для файла настроек",
     "it is too large for a settings file"},
    {"file_not_settings", "в нем нет настроек устройства", "it holds no device settings"},
    {"file_read_only", "файл только для чтения", "the file is read-only"},
    {"file_write_failed", "запись не удалась", "the write failed"},
    {"file_quoted", "«{1}»", "\"{1}\""},
    {"file_save_failed", "Не удалось сохранить настройки в файл {1}: {2}.",
     "The settings could not be saved to the file {1}: {2}."},
    {"file_save_not_read", "Устройство не ответило при чтении настроек, файл {1} не записан.",
     "The device did not answer when its settings were read, so the file {1} was not written."},
    {"file_not_settings_file", "Файл {1} не является файлом настроек: {2}. Ничего не записано.",
     "The file {1} is not a settings file: {2}. Nothing was written."},
    {"file_other_device",
     "Файл {1} сохранен для устройства с кодом {2} ({3}), а подключено устройство с кодом {4} "
     "({5}). Ничего не записано.",
     "The file {1} was saved for the device with code {2} ({3}), but the device connected has "
     "code {4} ({5}). Nothing was written."},
    {"file_nothing_differs",
     "Все настройки из файла {1} уже совпадают с настройками устройства. Ничего не записано.",
     "Every setting in the file {1} is already the device's. Nothing was written."},
    {"file_not_answered", "нет ответа", "no answer"},
    {"file_confirm_load", "Отличаются от файла {1} (сейчас → в файле):",
     "These settings differ from the file {1} (now → in the file):"},
    {"file_confirm_question", "Записать эти настройки в устройство?",
     "Write these settings to the device?"},
    {"file_device_changed", "Устройство сменилось, пока выбирался файл. Ничего не записано.",
     "The device changed while the file was being chosen. Nothing was written."},
    {"file_device_silent", "Устройство не отвечает. Ничего не записано.",
     "The device does not answer. Nothing was written."},
    {"file_kept_line", "{1}: записано {2}, прочитано {3}", "{1}: written {2}, read back {3}"},
    {"file_not_kept", "Устройство сохранило не все настройки из файла:",
     "The device did not keep every setting from the file:"},
    {"upload_cut_short",
     "Обновление прошивки было прервано.\n\nПакет: {1} (версия {2})\nДошло до: проход {3} из 2",
     "A firmware update was cut short.\n\nPackage: {1} (version {2})\nReached: pass {3} of 2"},
    {"upload_cut_short_block", ", блок {1}", ", block {1}"},
    {"upload_cut_short_again", "\nНачато: {1}\n\nЗапустите это же обновление еще раз.",
     "\nStarted: {1}\n\nRun the same update again."},
    {"upload_cut_short_selected", " Пакет выбран в списке версий: нажмите «Обновить».",
     " The package is selected in the version list: press \"Update\"."},
    {"upload_cut_short_missing",
     " Этого пакета с тем же образом нет в списке версий: выберите пакет сами.",
     " This package with the same image is not in the version list: choose a package yourself."},
});

// The row of `key`, kTexts.size() for none.
constexpr std::size_t find_text(std::string_view key) {
  std::size_t i = 0;
  while (i < kTexts.size() && kTexts[i].key != key) ++i;
  return i;
}

namespace texts_detail {

consteval std::size_t index_of(std::string_view key) {
  const std::size_t i = find_text(key);
  // Not a constant expression: a key without a row stops the build here.
  if (i == kTexts.size()) throw "no text has this key";
  return i;
}

consteval bool keys_unique() {
  for (std::size_t i = 0; i < kTexts.size(); ++i)
    if (find_text(kTexts[i].key) != i) return false;
  return true;
}
static_assert(keys_unique(), "two rows of kTexts have the same key");

}  // namespace texts_detail

// A row of kTexts, named by its key and checked when compiled.
class TextId {
 public:
  consteval TextId(const char* key) : index_(texts_detail::index_of(key)) {}  // NOLINT
  constexpr const TextRow& row() const { return kTexts[index_]; }

 private:
  std::size_t index_;
};

constexpr const char* text(TextId id, Language language) {
  return language == Language::kEnglish ? id.row().en : id.row().ru;
}

// A text by a key held in a table (the settings table's captions), which
// checks its keys with find_text when compiled.
constexpr const char* text_of_key(std::string_view key, Language language) {
  const std::size_t i = find_text(key);
  if (i == kTexts.size()) return "";
  return language == Language::kEnglish ? kTexts[i].en : kTexts[i].ru;
}

// The text of `id` with {1}, {2}, ... replaced by `values`, in order.
std::string filled(TextId id, Language language, std::initializer_list<std::string_view> values);

// The design's own wording of a text.
constexpr const char* russian(TextId id) {
  return id.row().ru;
}

// The short name a settings file keeps for a language ("ru", "en"), and back;
// nothing for any other name.
std::string_view language_code(Language language);
std::optional<Language> language_of_code(std::string_view code);

// The language the user's interface asks for, from a locale name or a
// language list as the environment holds them ("ru_RU.UTF-8", "en_GB:en"):
// Russian for Russian, English for any other language, nothing for none
// (empty, "C", "POSIX").
std::optional<Language> language_of_locale(std::string_view locale);

// The user's interface language from the environment, `variable` giving a
// variable's value: the locale for messages (LC_ALL, else LC_MESSAGES, else
// LANG), and under a locale that names a language the first entry of the
// list LANGUAGE, as gettext reads them. Nothing when no language is set or
// the locale is "C" or "POSIX": the window then speaks as designed.
std::optional<Language> language_of_environment(
    const std::function<std::optional<std::string>(const std::string&)>& variable);

// The running program's interface language (process_env_*.cpp): from the
// environment on POSIX systems, from the user's interface language on Windows.
std::optional<Language> user_interface_language();

}  // namespace kolva
