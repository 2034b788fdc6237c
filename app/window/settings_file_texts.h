#pragma once
// The window's sentences for what stands beside the design: "Файл →
// Сохранить" and "Загрузить" (settings files), and the box that tells of an
// upload cut short. The words are rows of the catalogue (app/texts.h); these
// put them together in the window's language.
#include <string>
#include <string_view>
#include <vector>

#include "texts.h"

namespace kolva::file_texts {

inline std::string quoted(const std::string& file, Language language) {
  return filled("file_quoted", language, {file});
}

inline std::string save_failed(const std::string& file, const std::string& reason,
                               Language language) {
  return filled("file_save_failed", language, {quoted(file, language), reason});
}
inline std::string save_not_read(const std::string& file, Language language) {
  return filled("file_save_not_read", language, {quoted(file, language)});
}
inline std::string not_settings_file(const std::string& file, std::string_view reason,
                                     Language language) {
  return filled("file_not_settings_file", language, {quoted(file, language), reason});
}
inline std::string other_device(const std::string& file, int file_code,
                                const std::string& file_device, int device_code,
                                const std::string& device, Language language) {
  return filled("file_other_device", language,
                {quoted(file, language), std::to_string(file_code), file_device,
                 std::to_string(device_code), device});
}
inline std::string nothing_differs(const std::string& file, Language language) {
  return filled("file_nothing_differs", language, {quoted(file, language)});
}
// One line per setting: "Тормоз: Выключен → Мягкий".
inline std::string change_line(std::string_view setting, const std::string& now,
                               const std::string& in_file) {
  return std::string(setting) + ": " + now + " → " + in_file;
}
inline std::string confirm_load(const std::string& file, const std::vector<std::string>& lines,
                                Language language) {
  std::string text = filled("file_confirm_load", language, {quoted(file, language)}) + "\n";
  for (const std::string& line : lines) text += "\n" + line;
  return text + "\n\n" + kolva::text("file_confirm_question", language);
}
inline std::string device_changed(Language language) {
  return text("file_device_changed", language);
}
inline std::string device_silent(Language language) {
  return text("file_device_silent", language);
}
// "Тормоз: записано Мягкий, прочитано Выключен".
inline std::string kept_line(std::string_view setting, const std::string& asked,
                             const std::string& read_back, Language language) {
  return filled("file_kept_line", language, {setting, asked, read_back});
}
inline std::string not_kept(const std::vector<std::string>& lines, Language language) {
  std::string text = kolva::text("file_not_kept", language);
  text += "\n";
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

// The upload that was cut short: `pass` and `block` counted from 1, `block`
// 0 when unknown.
inline std::string interrupted_upload(const std::string& package, const std::string& version,
                                      int pass, int block, const std::string& started,
                                      bool selected, Language language) {
  std::string text = filled("upload_cut_short", language, {package, version, std::to_string(pass)});
  if (block > 0) text += filled("upload_cut_short_block", language, {std::to_string(block)});
  text += filled("upload_cut_short_again", language, {started});
  text += kolva::text(
      selected ? TextId("upload_cut_short_selected") : TextId("upload_cut_short_missing"),
      language);
  return text;
}

}  // namespace kolva::file_texts
