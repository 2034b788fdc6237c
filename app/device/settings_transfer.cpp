/*
 * Walks the settings in the caller's order and adds one result for each parameter it tries. A
 * comparison is built on a reading and pairs reads with wanted values by position. Writing is
 * steered by two flags in its report: stopped keeps the loop going only to list what was not
 * written, while cut_off leaves it at once.
 */
#include "settings_transfer.h"

#include <algorithm>

namespace kolva {

std::vector<const SettingInfo*> all_settings() {
  std::vector<const SettingInfo*> settings;
  for (const SettingInfo& s : kSettings) settings.push_back(&s);
  return settings;
}

const SettingRead* SettingsRead::fault() const {
  const auto fault =
      std::find_if(reads.begin(), reads.end(), [](const SettingRead& r) { return !r.reply.ok(); });
  // Points into reads, so it holds only while that vector lives unchanged.
  return fault == reads.end() ? nullptr : &*fault;
}

std::vector<SettingValue> SettingsRead::values() const {
  std::vector<SettingValue> values;
  for (const SettingRead& r : reads)
    if (r.reply.ok()) values.push_back({r.setting, r.reply.value});
  return values;
}

SettingsRead read_settings(Comport& com, std::span<const SettingInfo* const> settings,
                           ReadFault on_fault) {
  SettingsRead read;
  for (const SettingInfo* s : settings) {
    read.reads.push_back({s, com.com_read_param_checked(s->param)});
    if (!read.reads.back().reply.ok() && on_fault == ReadFault::kStop) break;
  }
  return read;
}

SettingsComparison compare_settings(Comport& com, std::span<const SettingValue> wanted,
                                    ReadFault on_fault) {
  std::vector<const SettingInfo*> settings;
  for (const SettingValue& w : wanted) settings.push_back(w.setting);
  SettingsComparison comparison{read_settings(com, settings, on_fault), {}};
  // Bounded by the reads, which kStop can leave shorter than wanted; index i names the same
  // setting in both.
  for (std::size_t i = 0; i < comparison.now.reads.size(); ++i) {
    const std::optional<std::uint8_t> now = comparison.now.reads[i].reply.value_or_none();
    // An unanswered read is an empty optional, which is unequal to every value.
    if (now != wanted[i].value)
      comparison.differences.push_back({wanted[i].setting, now, wanted[i].value});
  }
  return comparison;
}

bool SettingsWriteReport::not_written_has(const SettingInfo* setting) const {
  return std::find(not_written.begin(), not_written.end(), setting) != not_written.end();
}

const SettingWrite* SettingsWriteReport::first_not_kept() const {
  for (const SettingWrite& w : writes)
    if (!w.kept() && !not_written_has(w.setting)) return &w;
  return nullptr;
}

SettingsWriteReport write_settings(Comport& com, std::span<const SettingValue> asked,
                                   const SettingsWriteRules& rules) {
  SettingsWriteReport report;
  // The rule may be left empty, and calling an empty std::function would throw.
  const auto stop_asked = [&] { return rules.stop && rules.stop(); };
  for (const SettingValue& a : asked) {
    if (report.cut_off) break;
    // Once set, the flag is not asked for again, so a later false cannot resume the writes.
    if (!report.stopped) report.stopped = stop_asked();
    if (report.stopped) {
      report.not_written.push_back(a.setting);
      continue;
    }
    SettingWrite w{a.setting, a.value, com.com_write_param_checked(a.setting->param, a.value), {}};
    if (rules.end_when_cut_off && cuts_off(w.write)) {
      w.read_back = {w.write};
      report.cut_off = true;
    } else {
      w.read_back = com.com_read_param_checked(a.setting->param);
      // Even an acknowledged write ends the run when its read-back is cut off.
      report.cut_off = rules.end_when_cut_off && cuts_off(w.read_back.outcome);
    }
    report.writes.push_back(w);
    // Runs before the stop is asked again, so the callback also sees a setting that may then be
    // listed as not written.
    if (rules.on_written) rules.on_written(w);
    // A write not acknowledged because of the stop was not made.
    if (!w.acknowledged() && !report.cut_off) {
      report.stopped = stop_asked();
      // The setting is now in both lists, which is why first_not_kept checks not_written.
      if (report.stopped) report.not_written.push_back(a.setting);
    }
  }
  return report;
}

}  // namespace kolva
