#pragma once
// Moving the device's settings over the link: reading them, comparing them
// with wanted values, and writing them. A write is always followed by a read
// of the same parameter, and what counts is what the device read back. The
// window's settings files, the command line and the station all move
// settings through here and word the typed reports in their own way.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "comport.h"
#include "setting_names.h"

namespace kolva {

// Every setting of kSettings, in its order.
std::vector<const SettingInfo*> all_settings();

// One setting as the device answered its read.
struct SettingRead {
  const SettingInfo* setting = nullptr;
  ParamReply reply;
};

// What a read that is not answered does to the reads after it.
enum class ReadFault {
  kGoOn,  // the rest are read all the same
  kStop,  // nothing more is read: the unanswered read is the last
};

struct SettingsRead {
  std::vector<SettingRead> reads;  // in the order asked

  // The first read that was not answered; null when every one was.
  const SettingRead* fault() const;
  // The values answered, in order.
  std::vector<SettingValue> values() const;
};

SettingsRead read_settings(Comport& com, std::span<const SettingInfo* const> settings,
                           ReadFault on_fault);

// A setting whose wanted value is not the device's.
struct SettingDifference {
  const SettingInfo* setting = nullptr;
  std::optional<std::uint8_t> now;  // nothing when the device did not answer
  std::uint8_t wanted = 0;
};

struct SettingsComparison {
  SettingsRead now;                            // the device's values, read afresh
  std::vector<SettingDifference> differences;  // in the order wanted; an unanswered read differs
};

// Reads each wanted setting and compares; with ReadFault::kStop only the
// settings read up to the fault are compared.
SettingsComparison compare_settings(Comport& com, std::span<const SettingValue> wanted,
                                    ReadFault on_fault);

// One setting written and read back.
struct SettingWrite {
  const SettingInfo* setting = nullptr;
  std::uint8_t asked = 0;
  Outcome write = Outcome::kNoAnswer;
  // The read-back; a write cut off when the rules end the writes there has
  // none sent, and carries the write's outcome.
  ParamReply read_back;

  bool acknowledged() const { return write == Outcome::kDone; }
  bool kept() const { return read_back.ok() && read_back.value == asked; }
};

// A port that went away, or a stop asked of the port: nothing more reaches
// the device.
constexpr bool cuts_off(Outcome outcome) {
  return outcome == Outcome::kPortGone || outcome == Outcome::kCancelled;
}

struct SettingsWriteRules {
  // Asked before each setting, and after a write the device did not
  // acknowledge: true stops the writes there (a caller's stop, such as a
  // signal). The setting whose write it cut short and the rest are not written.
  std::function<bool()> stop;
  // A write or read-back that cuts_off ends the writes at once; the read-back
  // of a write cut off is not sent.
  bool end_when_cut_off = false;
  // Sees each setting as soon as it is read back.
  std::function<void(const SettingWrite&)> on_written;
};

struct SettingsWriteReport {
  std::vector<SettingWrite> writes;  // every setting whose write was sent, in order
  // After a stop, the settings not written, in order: the one whose
  // unacknowledged write the stop followed (also in `writes`) and the rest.
  std::vector<const SettingInfo*> not_written;
  bool stopped = false;  // by the rules' stop
  bool cut_off = false;  // by end_when_cut_off: the last of `writes` ended it

  // Whether `setting` is among not_written.
  bool not_written_has(const SettingInfo* setting) const;
  // The first write not kept, not counting one not written; null when none.
  const SettingWrite* first_not_kept() const;
};

SettingsWriteReport write_settings(Comport& com, std::span<const SettingValue> asked,
                                   const SettingsWriteRules& rules = {});

}  // namespace kolva
