#pragma once
// Reading and writing the device's settings, one parameter at a time: a
// write is always followed by a read of the same parameter, and what counts
// is what the device read back.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "connection.h"
#include "setting_text.h"

namespace kolva::cli {

// Ends the command (kRefused) when the device holds no settings.
void require_settings(const DeviceIdentity& device);

// The settings named, in order; ends the command when one is not answered.
std::vector<SettingValue> read_setting_values(Connection& connection,
                                              std::span<const SettingInfo* const> settings);
std::vector<const SettingInfo*> all_settings();

struct WriteOutcome {
  const SettingInfo* setting = nullptr;
  std::uint8_t asked = 0;
  bool acknowledged = false;
  std::optional<std::uint8_t> read_back;  // nothing when the read-back was not answered
  bool kept() const { return read_back == asked; }
};

WriteOutcome write_setting(Connection& connection, const SettingInfo& setting, std::uint8_t value);

struct WriteReport {
  std::vector<SettingValue> read_back;          // every setting that answered its read-back
  std::vector<WriteOutcome> differences;        // every setting not kept as asked
  std::vector<const SettingInfo*> written;      // acknowledged, in order
  std::vector<const SettingInfo*> not_written;  // stopped_by: not written, in order
  int stopped_by = 0;                           // the signal that stopped the writes
};

// Writes and reads back each setting in turn, whatever the others gave; a
// signal (Ctrl-C) stops the writes between two settings.
WriteReport write_settings(Connection& connection, const std::vector<SettingValue>& asked);
// Ends the command when a signal stopped the writes, naming what was written
// and what was not.
void require_not_stopped(const WriteReport& report);
// The values read back as lines, and "settings" and "differences" in `json`.
void show_report(const WriteReport& report, std::ostream& text, nlohmann::json& json);

// A setting whose value in a backup is not the device's.
struct SettingChange {
  const SettingInfo* setting = nullptr;
  std::uint8_t now = 0;
  std::uint8_t in_file = 0;
};
// The settings of `wanted` whose value differs from the one in `now`, in the
// order of `wanted`; a setting missing from `now` counts as differing.
std::vector<SettingChange> changes_between(const std::vector<SettingValue>& now,
                                           const std::vector<SettingValue>& wanted);
// One aligned line each ("brake        off -> hard") and a JSON array of
// {"setting", "now", "in_file"}.
void show_changes(const std::vector<SettingChange>& changes, std::ostream& text,
                  nlohmann::json& json);

// "brake read back as off, not soft" (or "did not answer the read-back of brake").
std::string difference_text(const WriteOutcome& outcome);
// {"setting": "brake", "asked": "soft", "read_back": {"name": "off", "value": 0}}
nlohmann::json difference_json(const WriteOutcome& outcome);

}  // namespace kolva::cli
