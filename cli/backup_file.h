#pragma once
// The command line's side of the settings file (app/settings_file.h): its
// failures end the command with one sentence.
#include <filesystem>

#include "connection.h"
#include "setting_text.h"
#include "settings_file.h"

namespace kolva::cli {

using Backup = SettingsFile;

// Replaces the file durably (see replace_file_durably). Throws CliError
// kBadInput when it is not a regular file, is read-only or cannot be written.
void save_backup(const std::filesystem::path& file, const DeviceIdentity& device,
                 const std::vector<SettingValue>& values);
// Throws CliError kBadInput for a file that cannot be read or is not a backup,
// naming what is wrong with it.
Backup load_backup(const std::filesystem::path& file);

}  // namespace kolva::cli
