#pragma once
// The settings file (a backup of a device's settings), one format for the
// window and the command line: a small JSON file with the device's code, its
// firmware version and each setting by name, e.g.
//   {"device_code": 72, "device": "Zetlin Kolva 20", "firmware": "1.3",
//    "settings": {"cutoff": "lipo", "brake": "off", ..., "user-cutoff": "12.0"}}
// A setting whose device value has no name is stored as null and not restored.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "durable_file.h"
#include "setting_names.h"

namespace kolva {

struct SettingsFile {
  std::uint8_t device_code = 0;
  std::string firmware;
  // In the order of the settings table; a null entry keeps its setting as it is.
  std::vector<std::pair<const SettingInfo*, std::optional<std::uint8_t>>> settings;
};

// The file's text for a device of `code` at `firmware` ("1.3") holding `values`.
std::string settings_file_text(std::uint8_t code, const std::string& firmware,
                               const std::vector<SettingValue>& values);
// Replaces `file` durably with that text (see replace_file_durably).
ReplaceOutcome write_settings_file(const std::filesystem::path& file, std::uint8_t code,
                                   const std::string& firmware,
                                   const std::vector<SettingValue>& values);

enum class SettingsFileFault {
  kNotAFile,    // a directory, FIFO or device has the name
  kUnreadable,  // missing, or may not be read
  kTooLarge,    // far larger than a settings file
  kNotBackup,   // read, but not a settings file: `why` says what is wrong
};

struct SettingsFileRead {
  std::optional<SettingsFile> file;  // nothing: `fault` tells why
  SettingsFileFault fault = SettingsFileFault::kNotBackup;
  // For kNotBackup and kTooLarge: what is wrong with it, in a few words
  // ("it is not valid JSON"), what the file holds escaped (see escaped()).
  std::string why;
};

// Reads and checks a settings file; a FIFO is never opened.
SettingsFileRead read_settings_file(const std::filesystem::path& file);
// The same for a text already read.
SettingsFileRead parse_settings_file(const std::string& text);

}  // namespace kolva
