/*
 * Turns the outcome of writing or reading a settings file into what the command line needs. A
 * write that did not replace the file goes to fail_write, and a failed read becomes a bad-input
 * CliError with a sentence chosen by the fault.
 */
#include "backup_file.h"

#include "file_checks.h"
#include "utf8_path.h"

namespace kolva::cli {

void save_backup(const std::filesystem::path& file, const DeviceIdentity& device,
                 const std::vector<SettingValue>& values) {
  const ReplaceOutcome written = write_settings_file(file, device.code, device.version(), values);
  if (!written.replaced()) fail_write(file, written);
}

Backup load_backup(const std::filesystem::path& file) {
  require_input_file(file);
  SettingsFileRead read = read_settings_file(file);
  if (read.file) return std::move(*read.file);
  switch (read.fault) {
    case SettingsFileFault::kNotAFile:
      throw CliError(ExitCode::kBadInput,
                     path_to_utf8(file) + " is no regular file: give the name of a file.");
    case SettingsFileFault::kUnreadable:
      throw CliError(ExitCode::kBadInput, "Cannot read " + path_to_utf8(file) +
                                              ": check the file's name and that you may read it.");
    // Both leave the switch for the throw below, the one message that quotes read.why.
    case SettingsFileFault::kTooLarge:
    case SettingsFileFault::kNotBackup:
      break;
  }
  throw CliError(ExitCode::kBadInput, path_to_utf8(file) + " is not a settings backup (" +
                                          read.why + "): give a file made by `kolva-cli backup`.");
}

}  // namespace kolva::cli
