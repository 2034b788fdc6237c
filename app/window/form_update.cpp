// The update button: the selected package goes to the device with the monitor
// stopped and the window locked, and the window is always given back.
#include "device_table.h"
#include "firmware_upload.h"
#include "firmware_version.h"
#include "form.h"
#include "package.h"
#include "package_verdict.h"
#include "platform_error.h"
#include "scope_exit.h"
#include "settings_file_texts.h"
#include "text_escape.h"
#include "upload_journal.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace kolva {
namespace {

// A package the window cannot take apart ends the handler with the error the
// platform raises for it; `name` is the file as the list shows it.
void raise_for(const PackageVerdict& verdict, const std::string& name) {
  switch (verdict.fault.value_or(PackageFault::kDamaged)) {
    case PackageFault::kCannotOpen:
      throw FileReadError(worded("error_cannot_open", {name}), verdict.read_error);
    case PackageFault::kTooLarge:
      throw PackageTooLarge(name);
    case PackageFault::kNoVersionLine:
      throw PlatformError(worded("error_list_index", {std::to_string(kVersionLine)}));
    case PackageFault::kBadVersion:
    case PackageFault::kNoDeviceCode:
      if (verdict.error_words) throw PlatformError(verdict.error_words);
      throw PlatformError(verdict.error);
    default:
      break;
  }
}

}  // namespace

void TForm1::fw_but_updClick() {
  // Once the window has agreed to close, no upload begins; from here on the
  // window refuses to close until the upload has ended.
  if (!env_.close_gate->begin_upload()) return;

  // Puts the window back as after a failed upload; the update button stays off.
  const auto restore_controls = [this] {
    set_visible(s_.ProgressBar, false);
    set_enabled(s_.fw_lst_av_vers, true);
    set_enabled(s_.N1, true);
    set_enabled(s_.N8, true);
    set_enabled(s_.N6, true);
  };
  // The window may close again before it shows the upload over.
  const auto resume_monitor = [this] {
    env_.close_gate->end_upload();
    set_upload_running(false);
    set_enabled(s_.TimerMy, true);
  };
  // Whatever error ends the handler, the window is given back before it is shown.
  bool ended = false;
  const ScopeExit give_back([&] {
    if (ended) return;
    restore_controls();
    resume_monitor();
  });

  set_upload_running(true);
  set_enabled(s_.TimerMy, false);
  set_enabled(s_.fw_but_upd, false);
  set_enabled(s_.fw_lst_av_vers, false);
  set_enabled(s_.N1, false);
  set_enabled(s_.N8, false);
  set_enabled(s_.N6, false);

  const int index = s_.fw_lst_av_vers.item_index;
  if (index < 0 || index >= static_cast<int>(fw_file_list.size()))
    throw PlatformError(worded("error_list_index", {std::to_string(index)}));
  const std::string& name = fw_file_list[static_cast<std::size_t>(index)];
  // The file is read once, here: the image checked now is the one sent in
  // both passes, whatever happens to the file meanwhile.
  const std::filesystem::path file = env_.working_dir / path_from_utf8(name);
  const PackageVerdict package = judge_package(file, device_code);
  raise_for(package, name);

  const FirmwareVersion before = firmware();
  UploadResult result;
  std::optional<JournalKeeper> journal;
  if (package.ok()) {
    // Recorded before the first block, so that an upload cut short is told
    // on the next identification (recall_interrupted_upload).
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    journal.emplace(journal_, JournalEntry{.device_code = device_code,
                                           .port = com_.current_port(),
                                           .major_before = fw_major,
                                           .minor_before = fw_minor,
                                           .package = error ? file : absolute,
                                           .package_version = package.version,
                                           .image_hash = image_hash(package.image),
                                           .started = utc_now_text()});
    result = upload_image(com_, package.image, [this, &journal](const UploadEvent& e) {
      journal->on_event(e);
      if (e.kind == UploadEvent::kPassStarted) {
        set_progress(0);
        set_progress_max(fw_block_count);
        set_visible(s_.ProgressBar, true);
      } else if (e.kind == UploadEvent::kBlockSent) {
        step_progress();
      }
    });
    journal->ended(result);
    // The box is shown while the bar still stands, before the ending.
    if (result.ending != UploadEnding::kSuccess)
      host_.ShowMessage(text("box_connection_error", s_.language));
  } else {
    // Nothing was sent; the ending is the one for a file that could not be opened.
    host_.ShowMessage(update_refusal_message(package, escaped(name), s_.language));
  }
  const bool success = package.ok() && result.ending == UploadEnding::kSuccess;

  // A failed upload gives the window back first, then reads the device
  // again; a successful one reads first and then gives it back.
  if (!success) restore_controls();
  read_version();
  show_version();
  read_settings();
  if (success) {
    // Every block was acknowledged, but only the version the device now
    // reports tells whether it runs the package: until it does, the record
    // stays. The box, like the failure's, comes while the bar still stands.
    const FirmwareVersion after = firmware();
    const bool not_taken =
        version_answered_ &&
        version_after_upload(before, after, package_firmware_version(package.version)) ==
            VersionAfterUpload::kUnchanged;
    if (not_taken)
      host_.ShowMessage(
          filled("box_upload_not_taken", s_.language, {after.text(), escaped(package.version)}));
    if (version_answered_ && !not_taken) journal->took();
    restore_controls();
    set_enabled(s_.fw_but_upd, true);
    if (holds_settings(device_code, fw_major, fw_minor)) {
      set_enabled(s_.mn_settings, true);
    } else {
      set_enabled(s_.mn_settings, false);
      FW_search();
    }
  }
  resume_monitor();
  ended = true;
}

void TForm1::recall_interrupted_upload() {
  const std::string port = com_.current_port();
  const std::optional<JournalEntry> entry = journal_.load(port);
  if (!entry) return;
  switch (match_device(*entry, device_code, port, fw_major, fw_minor)) {
    case JournalMatch::kOther:
      return;
    case JournalMatch::kFinished:
      journal_.clear(port);
      return;
    case JournalMatch::kInterrupted:
      break;
  }
  // The same upload is run from the firmware panel, with its package selected.
  if (s_.cur_panel != PANEL_FIRMWARE) search_packages(SkipReport::kWhenChanged);
  bool selected = false;
  for (std::size_t i = 0; i < fw_file_list.size() && !selected; ++i) {
    const std::filesystem::path file = env_.working_dir / path_from_utf8(fw_file_list[i]);
    std::error_code error;
    if (!std::filesystem::equivalent(file, entry->package, error)) continue;
    if (image_hash(judge_package(file, device_code).image) != entry->image_hash) continue;
    set_item_index(s_.fw_lst_av_vers, static_cast<int>(i));
    selected = true;
  }
  // What the record holds is read from a file: shown escaped.
  host_.ShowMessage(file_texts::interrupted_upload(
      escaped(path_to_utf8(entry->package.filename())), escaped(entry->package_version),
      entry->passes_done + 1, entry->block_reached.value_or(0), escaped(entry->started), selected,
      s_.language));
}

}  // namespace kolva
