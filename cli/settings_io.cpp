#include "settings_io.h"

#include <algorithm>
#include <iomanip>

#include "device_table.h"

namespace kolva::cli {

void require_settings(const DeviceIdentity& device) {
  if (device.has_settings()) return;
  if (device.code == kCardCode)
    throw CliError(ExitCode::kRefused,
                   "The programming card holds no settings: connect a speed controller to "
                   "read or write them.");
  throw CliError(ExitCode::kRefused,
                 "The device reports firmware 0.0, so it holds no settings yet: flash a firmware "
                 "package first (see `kolva-cli packages`).");
}

std::vector<const SettingInfo*> all_settings() {
  std::vector<const SettingInfo*> settings;
  for (const SettingInfo& s : kSettings) settings.push_back(&s);
  return settings;
}

std::vector<SettingValue> read_setting_values(Connection& connection,
                                              std::span<const SettingInfo* const> settings) {
  std::vector<SettingValue> values;
  for (const SettingInfo* s : settings)
    values.push_back({s, connection.read_or_fail(s->param, "the " + std::string(s->name))});
  return values;
}

WriteOutcome write_setting(Connection& connection, const SettingInfo& setting, std::uint8_t value) {
  WriteOutcome outcome;
  outcome.setting = &setting;
  outcome.asked = value;
  outcome.acknowledged = connection.com().com_write_param(setting.param, value);
  outcome.read_back = connection.read(setting.param);
  return outcome;
}

WriteReport write_settings(Connection& connection, const std::vector<SettingValue>& asked) {
  WriteReport report;
  for (const SettingValue& a : asked) {
    if (const int signal = connection.interrupted()) report.stopped_by = signal;
    if (report.stopped_by != 0) {
      report.not_written.push_back(a.setting);
      continue;
    }
    const WriteOutcome outcome = write_setting(connection, *a.setting, a.value);
    if (outcome.read_back) report.read_back.push_back({a.setting, *outcome.read_back});
    if (outcome.acknowledged) {
      report.written.push_back(a.setting);
    } else if (const int signal = connection.interrupted()) {
      // The write was not begun, or not answered, because of the signal.
      report.stopped_by = signal;
      report.not_written.push_back(a.setting);
      continue;
    }
    if (!outcome.kept()) report.differences.push_back(outcome);
  }
  return report;
}

void require_not_stopped(const WriteReport& report) {
  if (report.stopped_by == 0) return;
  const auto names = [](const std::vector<const SettingInfo*>& settings) {
    std::string text;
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
  json["settings"] = nlohmann::json::object();
  show_settings(report.read_back, text, json["settings"]);
  json["differences"] = nlohmann::json::array();
  for (const WriteOutcome& d : report.differences)
    json["differences"].push_back(difference_json(d));
}

std::vector<SettingChange> changes_between(const std::vector<SettingValue>& now,
                                           const std::vector<SettingValue>& wanted) {
  std::vector<SettingChange> changes;
  for (const SettingValue& w : wanted) {
    const auto current = std::find_if(
        now.begin(), now.end(), [&](const SettingValue& n) { return n.setting == w.setting; });
    if (current == now.end() || current->value != w.value)
      changes.push_back(
          {w.setting, current == now.end() ? std::uint8_t{0} : current->value, w.value});
  }
  return changes;
}

void show_changes(const std::vector<SettingChange>& changes, std::ostream& text,
                  nlohmann::json& json) {
  json = nlohmann::json::array();
  for (const SettingChange& c : changes) {
    text << "  " << std::left << std::setw(kLabelWidth) << c.setting->name
         << value_text(*c.setting, c.now) << " -> " << value_text(*c.setting, c.in_file) << '\n';
    json.push_back({{"setting", std::string(c.setting->name)},
                    {"now", value_json(*c.setting, c.now)},
                    {"in_file", value_json(*c.setting, c.in_file)}});
  }
}

std::string difference_text(const WriteOutcome& outcome) {
  const SettingInfo& s = *outcome.setting;
  if (!outcome.read_back) return "did not answer the read-back of " + std::string(s.name);
  return std::string(s.name) + " read back as " + value_text(s, *outcome.read_back) + ", not " +
         value_text(s, outcome.asked);
}

nlohmann::json difference_json(const WriteOutcome& outcome) {
  const SettingInfo& s = *outcome.setting;
  return {{"setting", std::string(s.name)},
          {"asked", value_json(s, outcome.asked)},
          {"acknowledged", outcome.acknowledged},
          {"read_back", outcome.read_back ? value_json(s, *outcome.read_back) : nullptr}};
}

}  // namespace kolva::cli
