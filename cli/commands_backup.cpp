// `backup` and `restore`: the settings to and from a small JSON file.
#include <algorithm>
#include <iomanip>

#include "backup_file.h"
#include "commands.h"
#include "file_checks.h"
#include "settings_io.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva::cli {
// The order protects an earlier backup: save_backup runs only after the device has been identified
// and every value read, so an exception on the way means the file is never replaced. The result
// and the text are filled after the save, so they speak only of a backup that was written.
ExitCode run_backup(Context& context, const FileOptions& options) {
  const std::filesystem::path file = in_working_dir(context, options.file);
  require_output_file(file);  // before the device is asked anything
  Connection connection(context);
  const DeviceIdentity device = connection.open_device();
  require_settings(device);
  const std::vector<SettingValue> values = read_setting_values(connection, all_settings());
  save_backup(file, device, values);

  nlohmann::json& json = context.output.result();
  json["port"] = connection.port();
  json["file"] = path_to_utf8(file);
  json["device_code"] = device.code;
  json["firmware"] = device.version();
  std::ostream& text = context.output.text();
  text << "Saved the settings of " << device_name(device.code) << ", firmware " << device.version()
       << ", to " << path_text(file) << ":\n";
  show_settings(values, text, json["settings"]);
  // Such a value was handed to save_backup with the others; this loop changes nothing and only
  // tells the user about it.
  for (const SettingValue& v : values)
    if (!value_name(*v.setting, v.value))
      text << "(" << v.setting->name << " holds no known value and will not be restored)\n";
  return ExitCode::kDone;
}

// The backup is loaded before the Connection is made, so a bad file ends the command without the
// device being asked anything. After that the work goes in stages: compare, show the differences,
// write them, then show one report that joins the values written with those left alone.
ExitCode run_restore(Context& context, const FileOptions& options) {
  const std::filesystem::path file = in_working_dir(context, options.file);
  const Backup backup = load_backup(file);
  Connection connection(context);
  const DeviceIdentity device = connection.open_device();
  // --force lifts only this check of the device code; require_settings below still applies.
  if (backup.device_code != device.code && !options.force)
    throw CliError(ExitCode::kBadInput,
                   path_to_utf8(file) + " was made for " + device_name(backup.device_code) +
                       ", but the connected device is " + device_name(device.code) +
                       ": restore a backup of this device, or pass --force if you are sure.");
  require_settings(device);

  nlohmann::json& json = context.output.result();
  json["port"] = connection.port();
  json["file"] = path_to_utf8(file);
  json["device_code"] = device.code;
  json["not_restored"] = nlohmann::json::array();
  std::ostream& text = context.output.text();
  // Another firmware version is only mentioned and does not stop the restore. The text comes from
  // the file, so it is escaped before it is shown.
  if (!backup.firmware.empty() && backup.firmware != device.version())
    text << "The backup was made with firmware " << escaped(backup.firmware) << "; the device has "
         << device.version() << ".\n";

  std::vector<SettingValue> asked;
  for (const auto& [setting, value] : backup.settings) {
    // A setting without a value stays out of `asked`, so it is neither compared nor written.
    if (value) {
      asked.push_back({setting, *value});
    } else {
      text << "(" << setting->name << " is not in the backup and is left as it is)\n";
      json["not_restored"].push_back(std::string(setting->name));
    }
  }
  // Only what differs is written; every setting of the backup is read first,
  // and those written are read back, so the report shows the device's values.
  const SettingsComparison comparison = compare_setting_values(connection, asked);
  const std::vector<SettingDifference>& changes = comparison.differences;
  // No difference is no reason to return here: "changes" still goes into the result, and without
  // --dry-run the steps below run with an empty to_write, so the report then shows the values as
  // they were read.
  if (changes.empty()) {
    text << "Every setting of " << path_text(file) << " is already the device's: nothing "
         << (options.dry_run ? "would be" : "was") << " written.\n";
  } else {
    text << "The settings that differ from " << path_text(file) << " (now -> in the file)"
         << (options.dry_run ? ", not written (--dry-run)" : "") << ":\n";
  }
  show_changes(changes, text, json["changes"]);
  json["dry_run"] = options.dry_run;
  // This return has to stay ahead of write_settings, the step that changes the device.
  if (options.dry_run) return ExitCode::kDone;

  std::vector<SettingValue> to_write;
  for (const SettingDifference& c : changes) to_write.push_back({c.setting, c.wanted});
  WriteReport report = write_settings(connection, to_write);
  // The settings not written stand as read, in the backup's order.
  std::vector<SettingValue> all;
  // If the backup holds A, B and C and only B differs, to_write is {B}, and the list becomes A as
  // read, B as read back, C as read.
  for (const SettingValue& n : comparison.now.values()) {
    const auto written = std::find_if(to_write.begin(), to_write.end(), [&](const SettingValue& w) {
      return w.setting == n.setting;
    });
    if (written == to_write.end()) {
      all.push_back(n);
      continue;
    }
    const auto read_back =
        std::find_if(report.read_back.begin(), report.read_back.end(),
                     [&](const SettingValue& r) { return r.setting == n.setting; });
    // A setting that was to be written but has no value read back is left out of the report, since
    // its earlier reading may no longer hold.
    if (read_back != report.read_back.end()) all.push_back(*read_back);
  }
  // Only the list of values is replaced; report.differences still comes from the write alone.
  report.read_back = std::move(all);
  show_report(report, text, json);
  // Comes after show_report, so the values are already in the output if the command ends here or
  // at the check below.
  require_not_stopped(report);
  if (!report.differences.empty())
    throw CliError(ExitCode::kRefused, "The device did not keep every setting of the backup: " +
                                           difference_text(report.differences.front()) +
                                           "; run restore again, and if it stays so, set that "
                                           "one by hand with `kolva-cli set`.");
  return ExitCode::kDone;
}

}  // namespace kolva::cli
