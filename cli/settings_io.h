#pragma once
// The command line's account of reading and writing the device's settings;
// the reads, the writes and their read-backs are settings_transfer's.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "connection.h"
#include "setting_text.h"
#include "settings_transfer.h"

namespace kolva::cli {

// Ends the command (kRefused) when the device holds no settings.
void require_settings(const DeviceIdentity& device);

// The settings named, in order; ends the command when one is not answered.
std::vector<SettingValue> read_setting_values(Connection& connection,
                                              std::span<const SettingInfo* const> settings);
// The same when `wanted` differs from the device: what differs, in the order
// of `wanted`, and the values read.
SettingsComparison compare_setting_values(Connection& connection,
                                          std::span<const SettingValue> wanted);
using kolva::all_settings;

struct WriteReport {
  std::vector<SettingValue> read_back;          // every setting that answered its read-back
  std::vector<SettingWrite> differences;        // every setting not kept as asked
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

// One aligned line each ("brake        off -> hard") and a JSON array of
// {"setting", "now", "in_file"}.
void show_changes(std::span<const SettingDifference> changes, std::ostream& text,
                  nlohmann::json& json);

// "brake read back as off, not soft" (or "did not answer the read-back of brake").
std::string difference_text(const SettingWrite& write);
// {"setting": "brake", "asked": "soft", "read_back": {"name": "off", "value": 0}}
nlohmann::json difference_json(const SettingWrite& write);

}  // namespace kolva::cli
