/*
 * Turns a device's settings into a small JSON text and back. Writing builds the text from the
 * values and hands it to a durable replace. Reading checks the kind and size of the file first,
 * then passes its text to parse_settings_file, which returns either a filled SettingsFile or a
 * refusal with its reason. Settings and their values are stored by name, so both directions depend
 * on the lookups of setting_names.h. Nothing is kept between calls.
 */
#include "settings_file.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "device_table.h"
#include "file_read.h"
#include "text_escape.h"

namespace kolva {
namespace {

constexpr int kJsonIndent = 2;
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxSettingsFileBytes = 64 * 1024;

// Leaves `file` empty, which is what marks a refusal: `fault` holds kNotBackup by default, even
// after a successful read, so it means something only when `file` is empty.
SettingsFileRead refused(SettingsFileFault fault, std::string why = {}) {
  SettingsFileRead read;
  read.fault = fault;
  read.why = std::move(why);
  return read;
}

}  // namespace

std::string settings_file_text(std::uint8_t code, const std::string& firmware,
                               const std::vector<SettingValue>& values) {
  // "settings" starts as an empty object so that a call without values still writes {}, which the
  // parser accepts; a null there would be refused. "device" is for people who open the file:
  // parse_settings_file does not look at it.
  nlohmann::json json = {{"device_code", code},
                         {"device", device_description(code)},
                         {"firmware", firmware},
                         {"settings", nlohmann::json::object()}};
  for (const SettingValue& v : values) {
    const auto name = setting_value_name(*v.setting, v.value);
    json["settings"][std::string(v.setting->name)] =
        name ? nlohmann::json(*name) : nlohmann::json(nullptr);
  }
  // dump throws on a string that is not valid UTF-8, so `firmware` has to be valid UTF-8.
  return json.dump(kJsonIndent) + '\n';
}

ReplaceOutcome write_settings_file(const std::filesystem::path& file, std::uint8_t code,
                                   const std::string& firmware,
                                   const std::vector<SettingValue>& values) {
  return replace_file_durably(file, settings_file_text(code, firmware, values));
}

SettingsFileRead read_settings_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  // status follows links, so a link to a regular file passes. A missing file does not count as
  // existing and goes on to the read below, whose failure becomes kUnreadable.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return refused(SettingsFileFault::kNotAFile);
  std::string text;
  const FileStatus read = read_whole_file(file, kMaxSettingsFileBytes, text);
  if (read == FileStatus::kTooLarge)
    return refused(SettingsFileFault::kTooLarge, "it is larger than " +
                                                     std::to_string(kMaxSettingsFileBytes / 1024) +
                                                     " KiB, far more than a backup holds");
  // The name may have come to mean something else since the check above, so the reader's own
  // finding is heeded as well.
  if (read == FileStatus::kNotAFile) return refused(SettingsFileFault::kNotAFile);
  if (read != FileStatus::kRead) return refused(SettingsFileFault::kUnreadable);
  return parse_settings_file(text);
}

SettingsFileRead parse_settings_file(const std::string& text) {
  const auto not_backup = [](std::string why) {
    return refused(SettingsFileFault::kNotBackup, std::move(why));
  };
  // With exceptions turned off, bad JSON comes back as a discarded value instead of a throw.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return not_backup("it is not valid JSON");
  if (!json.is_object()) return not_backup("it is not a JSON object");

  SettingsFile file;
  // 72 is taken. -1 and 72.0 are refused because JSON holds them as a signed and a floating
  // number, and 328 is refused where narrowing it first would have given 72.
  const auto code = json.find("device_code");
  // Compared at the width JSON stores, so that no large number wraps to a code.
  if (code == json.end() || !code->is_number_unsigned() ||
      code->get<std::uint64_t>() > std::numeric_limits<std::uint8_t>::max())
    return not_backup("\"device_code\" is missing or not a code from 0 to 255");
  file.device_code = static_cast<std::uint8_t>(code->get<std::uint64_t>());
  // The firmware version is optional: when it is missing or not a string the field stays empty and
  // the file is still accepted.
  if (const auto fw = json.find("firmware"); fw != json.end() && fw->is_string())
    file.firmware = fw->get<std::string>();

  const auto settings = json.find("settings");
  if (settings == json.end() || !settings->is_object())
    return not_backup("\"settings\" is missing");
  // What the file holds goes into `why` escaped: a box or a terminal shows it.
  for (const auto& [name, value] : settings->items()) {
    // Unknown names have to be caught here, since the loop over kSettings below looks up known
    // names and would pass over a misspelt one in silence.
    if (!find_setting(name))
      return not_backup("it names a setting \"" + escaped(name) + "\"; the settings are " +
                        setting_names());
    // Once this holds for every entry, a value that is not null can be fetched as a string below
    // without a throw.
    if (!value.is_null() && !value.is_string())
      return not_backup("the value of " + name + " is not a text");
  }
  // Going through the table, not the file, gives the entries the table's order. A setting the file
  // leaves out gets no entry, while one stored as null gets an entry without a value.
  for (const SettingInfo& s : kSettings) {
    const auto value = settings->find(std::string(s.name));
    if (value == settings->end()) continue;
    if (value->is_null()) {
      file.settings.push_back({&s, std::nullopt});
      continue;
    }
    const auto parsed = setting_value_of_name(s, value->get<std::string>());
    if (!parsed)
      return not_backup("\"" + escaped(value->get<std::string>()) + "\" is not a value of " +
                        std::string(s.name) + ", which takes " + accepted_values(s));
    file.settings.push_back({&s, parsed});
  }
  SettingsFileRead read;
  read.file = std::move(file);
  return read;
}

}  // namespace kolva
