// "Файл → Сохранить" and "Загрузить": the device's settings to and from a
// settings file. A load writes only the settings that differ, each read back
// as a change in the settings panel is, and the panel shows what was read.
#include <algorithm>

#include "device_table.h"
#include "form.h"
#include "settings_file.h"
#include "settings_file_texts.h"
#include "settings_transfer.h"
#include "settings_view.h"
#include "system_error.h"
#include "upload_journal.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace kolva {
namespace {

namespace texts = file_texts;

// The file's name as the boxes show it.
std::string file_name(const std::filesystem::path& file) {
  return path_text(file);
}

// A stored value of the setting of `row` as the panel's list shows it
// ("Мягкий", "12.0").
std::string value_caption(std::size_t row, std::optional<std::uint8_t> value, Language language) {
  if (!value) return text("file_not_answered", language);
  const SettingInfo& setting = kSettings[row];
  const std::span<const std::string_view> captions = kSettingViews[row].item_captions;
  const int index = static_cast<int>(*value) - setting.offset;
  if (!captions.empty() && index >= 0 && index < static_cast<int>(captions.size()))
    return text_of_key(captions[static_cast<std::size_t>(index)], language);
  return setting_value_text(setting, *value);
}

// A name the file systems of every platform take: the device's description
// without the characters some of them refuse.
std::string file_safe(std::string text) {
  for (char& c : text)
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '-';
  return text;
}

std::string write_failure(const ReplaceOutcome& outcome, Language language) {
  switch (outcome.result) {
    case ReplaceResult::kReadOnly:
      return text("file_read_only", language);
    case ReplaceResult::kNotAFile:
      return text("file_not_a_file", language);
    default:
      break;
  }
  return text("file_write_failed", language) + system_reason(outcome.error);
}

std::string_view read_failure(SettingsFileFault fault, Language language) {
  switch (fault) {
    case SettingsFileFault::kNotAFile:
      return text("file_not_a_file", language);
    case SettingsFileFault::kUnreadable:
      return text("file_unreadable", language);
    case SettingsFileFault::kTooLarge:
      return text("file_too_large", language);
    case SettingsFileFault::kNotBackup:
      break;
  }
  return text("file_not_settings", language);
}

}  // namespace

void TForm1::update_file_items() {
  const bool settings = device_code != 0 && holds_settings(device_code, fw_major, fw_minor) &&
                        (s_.cur_panel == PANEL_SETTINGS ||
                         (s_.cur_panel == PANEL_ABOUT && s_.prev_panel == PANEL_SETTINGS)) &&
                        !s_.upload_running;
  set_enabled(s_.mn_save, settings);
  set_enabled(s_.mn_load, settings);
}

void TForm1::mn_save_click() {
  const std::string date = utc_now_text().substr(0, std::string_view("2026-12-15").size());
  const std::string proposed = file_safe(device_description(device_code)) + "-" + date + ".json";
  const FileDialogWords words{text("file_save_title", s_.language),
                              text("file_type_settings", s_.language),
                              text("file_type_all", s_.language)};
  if (const auto file =
          host_.ask_file(FileDialog::kSave, words, env_.working_dir / path_from_utf8(proposed)))
    save_settings_to(*file);
}

void TForm1::mn_load_click() {
  const FileDialogWords words{text("file_load_title", s_.language),
                              text("file_type_settings", s_.language),
                              text("file_type_all", s_.language)};
  if (const auto file = host_.ask_file(FileDialog::kOpen, words, env_.working_dir))
    load_settings_from(*file);
}

// What is saved is what the device reports now, read afresh.
void TForm1::save_settings_to(const std::filesystem::path& file) {
  const Language language = s_.language;
  const SettingsRead read = kolva::read_settings(com_, all_settings(), ReadFault::kStop);
  if (read.fault()) {
    host_.ShowMessage(texts::save_not_read(file_name(file), language));
    return;
  }
  const std::vector<SettingValue> values = read.values();
  const ReplaceOutcome written = write_settings_file(file, device_code, firmware().text(), values);
  if (!written.replaced())
    host_.ShowMessage(
        texts::save_failed(file_name(file), write_failure(written, language), language));
}

void TForm1::load_settings_from(const std::filesystem::path& file) {
  const Language language = s_.language;
  const SettingsFileRead read = read_settings_file(file);
  if (!read.file) {
    host_.ShowMessage(
        texts::not_settings_file(file_name(file), read_failure(read.fault, language), language));
    return;
  }
  if (read.file->device_code != device_code) {
    host_.ShowMessage(texts::other_device(file_name(file), read.file->device_code,
                                          device_description(read.file->device_code), device_code,
                                          device_description(device_code), language));
    return;
  }
  // The device's values now, read afresh: the file is compared with those.
  std::vector<SettingValue> wanted;
  for (const auto& [setting, value] : read.file->settings)
    if (value) wanted.push_back({setting, *value});
  const SettingsComparison comparison = kolva::compare_settings(com_, wanted, ReadFault::kGoOn);
  if (comparison.differences.empty()) {
    host_.ShowMessage(texts::nothing_differs(file_name(file), language));
    return;
  }
  const auto row_of = [](const SettingInfo* setting) {
    return static_cast<std::size_t>(setting - kSettings.data());
  };
  std::vector<std::string> lines;
  std::vector<SettingValue> changes;
  for (const SettingDifference& d : comparison.differences) {
    const std::size_t row = row_of(d.setting);
    lines.push_back(texts::change_line(setting_title(row, language),
                                       value_caption(row, d.now, language),
                                       value_caption(row, d.wanted, language)));
    changes.push_back({d.setting, d.wanted});
  }
  if (!host_.ask_yes_no(texts::confirm_load(file_name(file), lines, language))) return;
  // The monitor waited while the box stood: the device may have been swapped.
  const auto code = com_.com_read_param_checked(PARAM_DEVICE_CODE).value_or_none();
  if (code != device_code) {
    host_.ShowMessage(code ? texts::device_changed(language) : texts::device_silent(language));
    return;
  }
  // Each setting is shown as read back as soon as it is, as a change in the panel is.
  SettingsWriteRules rules;
  rules.on_written = [&](const SettingWrite& w) {
    const std::size_t row = row_of(w.setting);
    select_value(row, w.read_back.value_or_none());
    enable_lists_beside(row);
  };
  const SettingsWriteReport report = kolva::write_settings(com_, changes, rules);
  std::vector<std::string> not_kept;
  for (const SettingWrite& w : report.writes) {
    if (w.kept()) continue;
    const std::size_t row = row_of(w.setting);
    not_kept.push_back(
        texts::kept_line(setting_title(row, language), value_caption(row, w.asked, language),
                         value_caption(row, w.read_back.value_or_none(), language), language));
  }
  if (!not_kept.empty()) host_.ShowMessage(texts::not_kept(not_kept, language));
}

}  // namespace kolva
