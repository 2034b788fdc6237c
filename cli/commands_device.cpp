// `info`, `get` and `set`: the device's identity and its settings.
#include <iomanip>

#include "commands.h"
#include "connection.h"
#include "device_table.h"
#include "settings_io.h"
#include "text_escape.h"
#include "upload_journal.h"
#include "utf8_path.h"

namespace kolva::cli {
namespace {

// Ends the command for an unknown name, which is why run_get and run_set call it before they make
// a Connection. Both keep the address of the setting it returns.
const SettingInfo& setting_named(const std::string& name) {
  const SettingInfo* s = find_setting(name);
  if (!s)
    throw CliError(ExitCode::kBadInput, "There is no setting \"" + name + "\": the settings are " +
                                            setting_names() + ".");
  return *s;
}

// `value` may hold a port's name or a journal's values: it is shown escaped.
void show_line(std::ostream& text, const std::string& label, const std::string& value) {
  // setw holds only for the label, the next item put out, while left stays set on the stream. A
  // label longer than kLabelWidth is not cut; it just pushes the value to the right.
  text << std::left << std::setw(kLabelWidth) << label << escaped(value) << '\n';
}

// The connected device, which must hold settings; its port and code go into the result.
DeviceIdentity open_settings_device(Context& context, Connection& connection) {
  const DeviceIdentity device = connection.open_device();
  require_settings(device);
  nlohmann::json& json = context.output.result();
  json["port"] = connection.port();
  json["device_code"] = device.code;
  return device;
}

}  // namespace

namespace {

// An upload to this device that was cut short, as the journal tells it; a
// device that shows the package's version has it, and the entry goes.
void tell_interrupted_upload(Context& context, const Connection& connection,
                             const DeviceIdentity& device) {
  const UploadJournal journal(context.env.state_dir, context.output.err());
  const std::optional<JournalEntry> entry = journal.load(connection.port());
  if (!entry) return;
  switch (match_device(*entry, device.code, connection.port(), device.major, device.minor)) {
    // The entry does not match this device, so it stays in the journal and nothing is shown.
    case JournalMatch::kOther:
      return;
    case JournalMatch::kFinished:
      journal.clear(connection.port());
      return;
    case JournalMatch::kInterrupted:
      break;
  }
  // With passes_done 0 and block_reached 12 this reads "in pass 1 at block 12"; with passes_done 1
  // and no block it reads "after pass 1, in pass 2". Any count other than 0 is worded as pass 2.
  const std::string passes =
      (entry->passes_done == 0 ? "in pass 1" : "after pass 1, in pass 2") +
      (entry->block_reached ? " at block " + std::to_string(*entry->block_reached) : std::string());
  show_line(context.output.text(), "interrupted",
            "the upload of " + path_to_utf8(entry->package.filename()) + " (firmware " +
                entry->package_version + ") started " + entry->started + " was cut short " +
                passes + ": run `kolva-cli flash --again --port " + connection.port() + "`");
  // The result carries more than the line of text: the package's whole path instead of its file
  // name, and the version before the upload. A block that is not known becomes null, so the key is
  // there either way.
  context.output.result()["interrupted_upload"] = {
      {"package", path_to_utf8(entry->package)},
      {"package_version", entry->package_version},
      {"version_before", entry->version_before()},
      {"passes_done", entry->passes_done},
      {"block_reached",
       entry->block_reached ? nlohmann::json(*entry->block_reached) : nlohmann::json(nullptr)},
      {"started", entry->started}};
}

}  // namespace

// Calls open_device itself instead of open_settings_device, because a device without settings is
// also worth describing. The identity is put out before the settings are read.
ExitCode run_info(Context& context) {
  Connection connection(context);
  const DeviceIdentity device = connection.open_device();
  std::ostream& text = context.output.text();
  nlohmann::json& json = context.output.result();
  json["port"] = connection.port();
  json["device_code"] = device.code;
  json["device"] = device_description(device.code);
  json["firmware"] = device.version();
  show_line(text, "port", connection.port());
  show_line(text, "device", device_name(device.code));
  show_line(text, "firmware", device.version());
  tell_interrupted_upload(context, connection, device);
  // Having no settings is a normal answer here: "settings" becomes null and the command ends as
  // done, where get and set stop at require_settings.
  if (!device.has_settings()) {
    show_line(text, "settings",
              device.code == kCardCode ? "none (programming card)" : "none (no firmware yet)");
    json["settings"] = nullptr;
    return ExitCode::kDone;
  }
  show_settings(read_setting_values(connection, all_settings()), text, json["settings"]);
  return ExitCode::kDone;
}

// The names are looked up in the order given, and a name given twice stays in the list twice.
ExitCode run_get(Context& context, const GetOptions& options) {
  std::vector<const SettingInfo*> wanted;
  for (const std::string& name : options.names) wanted.push_back(&setting_named(name));
  if (wanted.empty()) wanted = all_settings();

  Connection connection(context);
  // Called for its check and for the port and code it puts into the result; the identity it
  // returns is not needed here.
  open_settings_device(context, connection);
  show_settings(read_setting_values(connection, wanted), context.output.text(),
                context.output.result()["settings"]);
  return ExitCode::kDone;
}

ExitCode run_set(Context& context, const SetOptions& options) {
  // Every assignment is checked before anything is sent.
  std::vector<SettingValue> asked;
  for (const std::string& assignment : options.assignments) {
    // Only the first = splits, so "brake=a=b" gives the name "brake" and the value "a=b". "brake="
    // passes this check with an empty value, which is left to parse_value to judge.
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos)
      throw CliError(ExitCode::kBadInput, "\"" + assignment +
                                              "\" is not NAME=VALUE: write, for example, "
                                              "brake=soft or user-cutoff=12.5.");
    const SettingInfo& s = setting_named(assignment.substr(0, eq));
    const std::string value_text = assignment.substr(eq + 1);
    const auto value = parse_value(s, value_text);
    if (!value)
      throw CliError(ExitCode::kBadInput, "\"" + value_text + "\" is not a value of " +
                                              std::string(s.name) + ": it takes " +
                                              accepted_values(s) + ".");
    // Entries keep the order of the command line, and a setting named twice is passed on twice.
    asked.push_back({&s, *value});
  }

  Connection connection(context);
  open_settings_device(context, connection);
  nlohmann::json& json = context.output.result();
  const WriteReport report = write_settings(connection, asked);
  // The report is shown before either check can end the command, so the user sees it even when the
  // exit code tells of a failure. The error below names only the first difference.
  show_report(report, context.output.text(), json);
  require_not_stopped(report);
  if (!report.differences.empty())
    throw CliError(
        ExitCode::kRefused,
        "The device did not keep what was asked: " + difference_text(report.differences.front()) +
            "; try again, and if it stays so, this device does not take that value.");
  return ExitCode::kDone;
}

}  // namespace kolva::cli
