/*
 * Reads, compares and writes the device's settings for the commands, and words the results for the
 * terminal and for JSON. The transfers are done over the Connection's link by the shared
 * functions; here their outcome becomes either returned values or a CliError that ends the
 * command. Writes differ from reads: a setting that fails is recorded in the WriteReport, which
 * require_not_stopped and show_report then take.
 */
#include "settings_io.h"

#include <algorithm>
#include <iomanip>

#include "device_table.h"

namespace kolva::cli {

void require_settings(const DeviceIdentity& device) {
  if (device.has_settings()) return;
  // The card is told apart first because flashing firmware, the advice given below, is not what
  // its user needs.
  if (device.code == kCardCode)
    throw CliError(ExitCode::kRefused,
                   "The programming card holds no settings: connect a speed controller to "
                   "read or write them.");
  throw CliError(ExitCode::kRefused,
                 "The device reports firmware 0.0, so it holds no settings yet: flash a firmware "
                 "package first (see `kolva-cli packages`).");
}

namespace {

// Ends the command as Connection::read_or_fail does when a read was not answered.
void require_answered(Connection& connection, const SettingsRead& read) {
  if (const SettingRead* fault = read.fault())
    connection.fail_read(fault->reply.outcome, "the " + std::string(fault->setting->name));
}

}  // namespace

std::vector<SettingValue> read_setting_values(Connection& connection,
                                              std::span<const SettingInfo* const> settings) {
  // kStop ends the reading at the first setting that does not answer, and require_answered then
  // ends the command, so a partial list is never returned.
  const SettingsRead read = read_settings(connection.com(), settings, ReadFault::kStop);
  require_answered(connection, read);
  return read.values();
}

SettingsComparison compare_setting_values(Connection& connection,
                                          std::span<const SettingValue> wanted) {
  SettingsComparison comparison = compare_settings(connection.com(), wanted, ReadFault::kStop);
  require_answered(connection, comparison.now);
  return comparison;
}

WriteReport write_settings(Connection& connection, const std::vector<SettingValue>& asked) {
  SettingsWriteRules rules;
  // Asked during the transfer, so a signal leaves the remaining settings unwritten instead of
  // breaking off the command with no report.
  rules.stop = [&] { return connection.interrupted() != 0; };
  const SettingsWriteReport written = kolva::write_settings(connection.com(), asked, rules);
  WriteReport report;
  // The lists overlap: a setting acknowledged as 2 but read back as 1 is in read_back, written and
  // differences. One that a stop kept from being written goes to not_written alone, not to
  // differences.
  for (const SettingWrite& w : written.writes) {
    if (w.read_back.ok()) report.read_back.push_back({w.setting, w.read_back.value});
    if (w.acknowledged()) report.written.push_back(w.setting);
    if (!w.kept() && !written.not_written_has(w.setting)) report.differences.push_back(w);
  }
  report.not_written = written.not_written;
  if (written.stopped) report.stopped_by = connection.interrupted();
  return report;
}

void require_not_stopped(const WriteReport& report) {
  if (report.stopped_by == 0) return;
  const auto names = [](const std::vector<const SettingInfo*>& settings) {
    std::string text;
    // The last name is joined by "and", the others by commas: three settings give "a, b and c",
    // two give "a and b", one just "a".
    for (std::size_t i = 0; i < settings.size(); ++i) {
      if (i > 0) text += i + 1 == settings.size() ? " and " : ", ";
      text += settings[i]->name;
    }
    return text;
  };
  const std::string by = "Stopped by " + signal_name(report.stopped_by);
  const std::string rest = names(report.not_written) +
                           (report.not_written.size() == 1 ? " was" : " were") + " not written";
  throw CliError(interrupted_exit(report.stopped_by),
                 report.written.empty()
                     ? by + " before any setting was written; " + rest + "."
                     : by + " after writing " + names(report.written) + "; " + rest +
                           ": run the same command again to write the rest.");
}

void show_report(const WriteReport& report, std::ostream& text, nlohmann::json& json) {
  // Made an object first because show_settings just adds members: with no setting read back the
  // result is {} and not null.
  json["settings"] = nlohmann::json::object();
  show_settings(report.read_back, text, json["settings"]);
  json["differences"] = nlohmann::json::array();
  for (const SettingWrite& d : report.differences)
    json["differences"].push_back(difference_json(d));
}

void show_changes(std::span<const SettingDifference> changes, std::ostream& text,
                  nlohmann::json& json) {
  // Replaces whatever the caller's json held, so no changes give an empty array.
  json = nlohmann::json::array();
  for (const SettingDifference& c : changes) {
    const std::uint8_t now = c.now.value_or(0);
    text << "  " << std::left << std::setw(kLabelWidth) << c.setting->name
         << value_text(*c.setting, now) << " -> " << value_text(*c.setting, c.wanted) << '\n';
    json.push_back({{"setting", std::string(c.setting->name)},
                    {"now", value_json(*c.setting, now)},
                    {"in_file", value_json(*c.setting, c.wanted)}});
  }
}

std::string difference_text(const SettingWrite& write) {
  const SettingInfo& s = *write.setting;
  // Without an answer there is no value to compare, so this case must come before read_back.value
  // is used.
  if (!write.read_back.ok()) return "did not answer the read-back of " + std::string(s.name);
  return std::string(s.name) + " read back as " + value_text(s, write.read_back.value) + ", not " +
         value_text(s, write.asked);
}

nlohmann::json difference_json(const SettingWrite& write) {
  const SettingInfo& s = *write.setting;
  return {{"setting", std::string(s.name)},
          {"asked", value_json(s, write.asked)},
          {"acknowledged", write.acknowledged()},
          {"read_back", write.read_back.ok() ? value_json(s, write.read_back.value) : nullptr}};
}

}  // namespace kolva::cli
