#include "backup_file.h"

#include <fstream>
#include <limits>
#include <string>

#include "device_table.h"
#include "durable_file.h"
#include "file_checks.h"
#include "file_read.h"

namespace kolva::cli {
namespace {

constexpr int kJsonIndent = 2;
// A backup is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxBackupBytes = 64 * 1024;

CliError not_a_backup(const std::filesystem::path& file, const std::string& why) {
  return CliError(ExitCode::kBadInput, file.string() + " is not a settings backup (" + why +
                                           "): give a file made by `kolva-cli backup`.");
}

}  // namespace

void save_backup(const std::filesystem::path& file, const DeviceIdentity& device,
                 const std::vector<SettingValue>& values) {
  nlohmann::json json = {{"device_code", device.code},
                         {"device", device_description(device.code)},
                         {"firmware", device.version()},
                         {"settings", nlohmann::json::object()}};
  for (const SettingValue& v : values) {
    const auto name = value_name(*v.setting, v.value);
    json["settings"][std::string(v.setting->name)] =
        name ? nlohmann::json(*name) : nlohmann::json(nullptr);
  }
  const ReplaceOutcome written = replace_file_durably(file, json.dump(kJsonIndent) + '\n');
  if (!written.replaced()) fail_write(file, written);
}

Backup load_backup(const std::filesystem::path& file) {
  require_input_file(file);
  std::string text;
  const FileStatus read = read_whole_file(file, kMaxBackupBytes, text);
  if (read == FileStatus::kTooLarge)
    throw not_a_backup(file, "it is larger than " + std::to_string(kMaxBackupBytes / 1024) +
                                 " KiB, far more than a backup holds");
  if (read == FileStatus::kNotAFile)
    throw CliError(ExitCode::kBadInput,
                   file.string() + " is no regular file: give the name of a file.");
  if (read != FileStatus::kRead)
    throw CliError(ExitCode::kBadInput, "Cannot read " + file.string() +
                                            ": check the file's name and that you may read it.");
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) throw not_a_backup(file, "it is not valid JSON");
  if (!json.is_object()) throw not_a_backup(file, "it is not a JSON object");

  Backup backup;
  const auto code = json.find("device_code");
  // Compared at the width JSON stores, so that no large number wraps to a code.
  if (code == json.end() || !code->is_number_unsigned() ||
      code->get<std::uint64_t>() > std::numeric_limits<std::uint8_t>::max())
    throw not_a_backup(file, "\"device_code\" is missing or not a code from 0 to 255");
  backup.device_code = static_cast<std::uint8_t>(code->get<std::uint64_t>());
  if (const auto fw = json.find("firmware"); fw != json.end() && fw->is_string())
    backup.firmware = fw->get<std::string>();

  const auto settings = json.find("settings");
  if (settings == json.end() || !settings->is_object())
    throw not_a_backup(file, "\"settings\" is missing");
  for (const auto& [name, value] : settings->items()) {
    if (!find_setting(name))
      throw not_a_backup(
          file, "it names a setting \"" + name + "\"; the settings are " + setting_names());
    if (!value.is_null() && !value.is_string())
      throw not_a_backup(file, "the value of " + name + " is not a text");
  }
  for (const SettingInfo& s : kSettings) {
    const auto value = settings->find(std::string(s.name));
    if (value == settings->end()) continue;
    if (value->is_null()) {
      backup.settings.push_back({&s, std::nullopt});
      continue;
    }
    const auto parsed = parse_value(s, value->get<std::string>());
    if (!parsed)
      throw not_a_backup(file, "\"" + value->get<std::string>() + "\" is not a value of " +
                                   std::string(s.name) + ", which takes " + accepted_values(s));
    backup.settings.push_back({&s, parsed});
  }
  return backup;
}

}  // namespace kolva::cli
