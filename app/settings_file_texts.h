#pragma once
// The window's words for what stands beside the design: "Файл → Сохранить"
// and "Загрузить" (settings files), and the box that tells of an upload cut
// short. Kept together, apart from the design's own texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolva::file_texts {

inline constexpr std::string_view kSaveTitle = "Сохранить настройки";
inline constexpr std::string_view kLoadTitle = "Загрузить настройки";
// The dialogs' file type.
inline constexpr std::string_view kFilterName = "Файлы настроек";
inline constexpr std::string_view kAllFilesName = "Все файлы";
// The cutoff voltage's list stands beside the cutoff's, without a caption of
// its own: its name in the boxes.
inline constexpr std::string_view kUserCutoffName = "Отсечка, В";

// Why a file could not be read as settings.
inline constexpr std::string_view kNotAFile = "это не файл";
inline constexpr std::string_view kUnreadable = "его не удается прочитать";
inline constexpr std::string_view kTooLarge = "он слишком велик для файла настроек";
inline constexpr std::string_view kNotSettings = "в нем нет настроек устройства";
// Why a file could not be written.
inline constexpr std::string_view kReadOnly = "файл только для чтения";
inline constexpr std::string_view kWriteFailed = "запись не удалась";

inline std::string quoted(const std::string& file) {
  return "«" + file + "»";
}

inline std::string save_failed(const std::string& file, const std::string& reason) {
  return "Не удалось сохранить настройки в файл " + quoted(file) + ": " + reason + ".";
}
inline std::string save_not_read(const std::string& file) {
  return "Устройство не ответило при чтении настроек, файл " + quoted(file) + " не записан.";
}
inline std::string not_settings_file(const std::string& file, std::string_view reason) {
  return "Файл " + quoted(file) + " не является файлом настроек: " + std::string(reason) +
         ". Ничего не записано.";
}
inline std::string other_device(const std::string& file, int file_code,
                                const std::string& file_device, int device_code,
                                const std::string& device) {
  return "Файл " + quoted(file) + " сохранен для устройства с кодом " + std::to_string(file_code) +
         " (" + file_device + "), а подключено устройство с кодом " + std::to_string(device_code) +
         " (" + device + "). Ничего не записано.";
}
inline std::string nothing_differs(const std::string& file) {
  return "Все настройки из файла " + quoted(file) +
         " уже совпадают с настройками устройства. Ничего не записано.";
}
// One line per setting: "Тормоз: Выключен → Мягкий".
inline std::string change_line(std::string_view setting, const std::string& now,
                               const std::string& in_file) {
  return std::string(setting) + ": " + now + " → " + in_file;
}
inline constexpr std::string_view kNotAnswered = "нет ответа";
inline std::string confirm_load(const std::string& file, const std::vector<std::string>& lines) {
  std::string text = "Отличаются от файла " + quoted(file) + " (сейчас → в файле):\n";
  for (const std::string& line : lines) text += "\n" + line;
  return text + "\n\nЗаписать эти настройки в устройство?";
}
inline std::string device_changed() {
  return "Устройство сменилось, пока выбирался файл. Ничего не записано.";
}
inline std::string device_silent() {
  return "Устройство не отвечает. Ничего не записано.";
}
// "Тормоз: записано Мягкий, прочитано Выключен".
inline std::string kept_line(std::string_view setting, const std::string& asked,
                             const std::string& read_back) {
  return std::string(setting) + ": записано " + asked + ", прочитано " + read_back;
}
inline std::string not_kept(const std::vector<std::string>& lines) {
  std::string text = "Устройство сохранило не все настройки из файла:\n";
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

// The upload that was cut short: `pass` and `block` counted from 1, `block`
// 0 when unknown.
inline std::string interrupted_upload(const std::string& package, const std::string& version,
                                      int pass, int block, const std::string& started,
                                      bool selected) {
  std::string text = "Обновление прошивки было прервано.\n\nПакет: " + package + " (версия " +
                     version + ")\nДошло до: проход " + std::to_string(pass) + " из 2";
  if (block > 0) text += ", блок " + std::to_string(block);
  text += "\nНачато: " + started + "\n\nЗапустите это же обновление еще раз.";
  text += selected ? " Пакет выбран в списке версий: нажмите «Обновить»."
                   : " Этого пакета с тем же образом нет в списке версий: выберите пакет сами.";
  return text;
}

}  // namespace kolva::file_texts
