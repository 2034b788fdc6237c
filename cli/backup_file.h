#pragma once
// The settings backup: a small JSON file with the device's code, its firmware
// version and each setting by name, e.g.
//   {"device_code": 72, "device": "Zetlin Kolva 20", "firmware": "1.3",
//    "settings": {"cutoff": "lipo", "brake": "off", ..., "user-cutoff": "12.0"}}
// A setting whose device value has no name is stored as null and not restored.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "setting_text.h"

namespace kolva::cli {

struct Backup {
  std::uint8_t device_code = 0;
  std::string firmware;
  // In the order of the settings table; a null entry keeps its setting as it is.
  std::vector<std::pair<const SettingInfo*, std::optional<std::uint8_t>>> settings;
};

// Replaces the file durably (see replace_file_durably). Throws CliError
// kBadInput when it is not a regular file, is read-only or cannot be written.
void save_backup(const std::filesystem::path& file, const DeviceIdentity& device,
                 const std::vector<SettingValue>& values);
// Throws CliError kBadInput for a file that cannot be read or is not a backup,
// naming what is wrong with it.
Backup load_backup(const std::filesystem::path& file);

}  // namespace kolva::cli
