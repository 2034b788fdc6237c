/*
 * Takes one unit on a cable from identification to a finished UnitRecord: its code and firmware
 * version are read, the firmware is uploaded where needed and its version read again, then the
 * recipe's settings are written and read back and the other settings read. Each step relies on the
 * one before, and the first that fails ends the run with a sentence for the operator. The record
 * is filled along the way, so a failed or refused unit still carries what was learned before the
 * end. Progress goes out through a callback, while the result is told by the returned record
 * alone.
 */
#include "station_unit.h"

#include "device_table.h"
#include "setting_names.h"
#include "settings_transfer.h"

namespace kolva {
namespace {

const std::string kAgain = "program the unit again";

// The sentence for an exchange that did not end in kDone, while `doing`.
std::string fault_text(Outcome outcome, const std::string& doing) {
  switch (outcome) {
    case Outcome::kPortGone:
      return "the cable went away while " + doing +
             " (pulled out, or the port failed): plug it back in and " + kAgain;
    case Outcome::kCancelled:
      return "the station was stopped before " + doing + ": " + kAgain;
    case Outcome::kGarbled:
      return "the unit answered with a garbled reply while " + doing + ": check the cable, and " +
             kAgain;
    case Outcome::kRefused:
    case Outcome::kNoAnswer:
    case Outcome::kDone:
      break;
  }
  return "the unit stopped answering while " + doing + ": check the cable and the power, and " +
         kAgain;
}

// The ending is looked at before the outcome, so a stop by the station is told as such and not
// blamed on the cable or the unit. All three sentences warn that the firmware may be incomplete.
std::string upload_fault(const UploadResult& result) {
  const std::string block = block_place(result);
  const std::string partial = "; the unit may hold only part of the new firmware";
  if (result.ending == UploadEnding::kStopped)
    return "the station was stopped before " + block + ", with the frame on the wire sent whole" +
           partial + ": " + kAgain;
  if (result.outcome == Outcome::kPortGone)
    return "the cable went away while sending " + block + " (pulled out, or the port failed)" +
           partial + ": plug it back in and " + kAgain;
  return block_failure_text(result, "the unit", false) +
         ", so the upload stopped and the unit may be left without working firmware: check its "
         "cable and power, then " +
         kAgain;
}

// The version means something only when the outcome is kDone; otherwise it is left at its default.
struct Reads {
  Outcome outcome = Outcome::kDone;
  FirmwareVersion version;
};

Reads read_version(Comport& com) {
  const FirmwareVersionRead read = read_firmware_version(com, ReadFault::kStop);
  if (!read.answered()) return {read.outcome(), {}};
  return {Outcome::kDone, read.version()};
}

// The pointer must point into kSettings itself, not at a copy: the index is its distance from the
// first entry, so the third entry gives 2. The record's settings are indexed the same way.
std::size_t setting_index(const SettingInfo* setting) {
  return static_cast<std::size_t>(setting - kSettings.data());
}

// Writes and reads back each setting of the recipe; the first that was not
// kept gives the failure.
std::optional<std::string> write_settings(Comport& com, const StationRecipe& recipe,
                                          UnitRecord& record) {
  std::vector<SettingValue> asked;
  for (const StationSetting& s : recipe.settings) asked.push_back({s.setting, s.value});
  SettingsWriteRules rules;
  rules.end_when_cut_off = true;
  const SettingsWriteReport report = kolva::write_settings(com, asked, rules);
  // Stored before any failure is judged, so the record shows what the unit answered even where
  // that differs from the value asked.
  for (const SettingWrite& w : report.writes)
    if (w.read_back.ok()) record.settings[setting_index(w.setting)] = w.read_back.value;
  // A cut-off ends the writing, so the last entry is the exchange that broke. Its write is tested
  // first; if that went through, the read-back was what failed.
  if (report.cut_off) {
    const SettingWrite& last = report.writes.back();
    const std::string name(last.setting->name);
    if (cuts_off(last.write)) return fault_text(last.write, "writing " + name);
    return fault_text(last.read_back.outcome, "reading back " + name);
  }
  const SettingWrite* failure = report.first_not_kept();
  if (!failure) return std::nullopt;
  const std::string name(failure->setting->name);
  if (!failure->read_back.ok())
    return "the unit did not answer the read-back of " + name +
           ": check the cable and the power, and " + kAgain;
  return name + " read back as " + setting_value_text(*failure->setting, failure->read_back.value) +
         ", not " + setting_value_text(*failure->setting, failure->asked) + ": " + kAgain +
         ", and if it stays so, set the unit aside";
}

// The settings the recipe did not write are read for the record; one that
// does not answer is left out.
void read_other_settings(Comport& com, UnitRecord& record) {
  // Settings without a value yet are the ones to read: those written already have their read-back
  // in the record.
  std::vector<const SettingInfo*> unknown;
  for (const SettingInfo& s : kSettings)
    if (!record.settings[setting_index(&s)]) unknown.push_back(&s);
  for (const SettingValue& v : read_settings(com, unknown, ReadFault::kGoOn).values())
    record.settings[setting_index(v.setting)] = v.value;
}

UnitRecord failed(UnitRecord record, std::string message) {
  record.result = UnitResult::kFailed;
  record.message = std::move(message);
  return record;
}

}  // namespace

std::string station_device_name(std::uint8_t code) {
  return device_description(code) + " (code " + std::to_string(code) + ")";
}

UnitRecord program_unit(Comport& com, const StationRecipe& recipe,
                        const std::function<void(StationEvent)>& tell) {
  const auto state = [&](CableState s, int pass = 0, int block = 0, int blocks = 0) {
    StationEvent e;
    e.state = s;
    e.pass = pass;
    e.block = block;
    e.blocks = blocks;
    tell(e);
  };
  UnitRecord record;
  state(CableState::kIdentifying);
  const ParamReply code = com.com_read_param_checked(PARAM_DEVICE_CODE);
  if (!code.ok()) return failed(record, fault_text(code.outcome, "reading the unit's code"));
  record.device_code = code.value;
  const Reads before = read_version(com);
  if (before.outcome != Outcome::kDone)
    return failed(record, fault_text(before.outcome, "reading the unit's firmware version"));
  // Both start as the version just read, so a unit that needs no upload is recorded with the same
  // version before and after.
  record.firmware_before = record.firmware_after = before.version;
  // Decided before the first write, so a unit of another kind is left untouched, though its code
  // and version are in the record.
  if (code.value != recipe.device_code) {
    record.result = UnitResult::kRefused;
    record.message = "the unit is " + station_device_name(code.value) + ", not " +
                     station_device_name(recipe.device_code) +
                     ", so nothing was written: program it on a station for its own code";
    return record;
  }

  // A unit already at the package's version skips the upload and goes on to the settings, unless
  // the recipe asks for a reflash.
  if (recipe.firmware && (recipe.reflash || before.version != recipe.firmware->version)) {
    const std::vector<Block>& image = recipe.firmware->image;
    const int blocks = static_cast<int>(image.size());
    record.flashed = true;
    // Each pass is told as it begins, the first too: nothing before it.
    const UploadResult result = upload_image(com, image, [&](const UploadEvent& e) {
      // Counts failed attempts, not blocks: one block that fails twice before it goes through adds
      // 2.
      if (e.kind == UploadEvent::kBlockFailed) {
        ++record.retries;
        StationEvent failed_attempt;
        failed_attempt.kind = StationEvent::Kind::kBlockFailed;
        failed_attempt.state = CableState::kFlashing;
        failed_attempt.pass = e.pass;
        failed_attempt.block = e.block;
        failed_attempt.blocks = e.blocks;
        failed_attempt.attempt = e.attempt;
        failed_attempt.outcome = e.outcome;
        tell(failed_attempt);
      } else {
        // Told as a count of blocks sent, so block 0 once sent shows as 1; a failed attempt above
        // carries the plain index instead.
        state(CableState::kFlashing, e.pass, e.kind == UploadEvent::kBlockSent ? e.block + 1 : 0,
              blocks);
      }
    });
    if (result.ending != UploadEnding::kSuccess) {
      // After a broken upload the old version no longer holds and the new one is unknown, so the
      // field is left empty.
      record.firmware_after.reset();
      return failed(record, upload_fault(result));
    }
    const Reads after = read_version(com);
    if (after.outcome != Outcome::kDone) {
      record.firmware_after.reset();
      return failed(record, fault_text(after.outcome,
                                       "reading the firmware version after the "
                                       "upload"));
    }
    // Set before the comparison, so a unit that fails it is recorded with the version it really
    // reports.
    record.firmware_after = after.version;
    // Stricter than a single upload: a unit passes only with the package's version.
    if (version_after_upload(before.version, after.version, recipe.firmware->version) !=
        VersionAfterUpload::kPackages)
      return failed(record, "after the upload " +
                                not_the_packages_version("the unit", after.version,
                                                         recipe.firmware->version.text()) +
                                ": " + kAgain + ", and if it stays so, set the unit aside");
  }

  // Has a value here, since both branches that empty it return. It is the version after any
  // upload, so new firmware can make the settings available in the same run.
  const FirmwareVersion now = *record.firmware_after;
  if (!holds_settings(code.value, now.major, now.minor)) {
    // With no settings asked for, firmware that holds none is no failure: the unit passes and its
    // settings stay empty in the record.
    if (recipe.settings.empty()) {
      record.result = UnitResult::kPassed;
      return record;
    }
    return failed(record, "the unit reports firmware " + now.text() +
                              " and so holds no settings yet: give the station a firmware "
                              "package as well");
  }
  if (!recipe.settings.empty()) state(CableState::kSettings);
  if (auto failure = write_settings(com, recipe, record)) return failed(record, *failure);
  // Reached only when the recipe's settings were all kept. A setting that stays silent here does
  // not fail the unit.
  read_other_settings(com, record);
  record.result = UnitResult::kPassed;
  return record;
}

}  // namespace kolva
