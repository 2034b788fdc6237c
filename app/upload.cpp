// The update button: the selected package goes to the device with the monitor
// stopped and the window locked, and the window is always given back.
#include "firmware_upload.h"
#include "form.h"
#include "package.h"
#include "platform_error.h"
#include "scope_exit.h"

namespace kolva {
namespace {

// The version line must hold two integers, else nothing is sent.
void check_version(const std::vector<std::string>& lines) {
  if (lines.size() <= kVersionLine)
    throw PlatformError("List index out of bounds (" + std::to_string(kVersionLine) + ")");
  check_version_line(lines[kVersionLine]);
}

}  // namespace

void TForm1::fw_but_updClick() {
  SetEnabled(s_.TimerMy, false);
  SetEnabled(s_.fw_but_upd, false);
  SetEnabled(s_.fw_lst_av_vers, false);
  SetEnabled(s_.N1, false);
  SetEnabled(s_.N8, false);
  SetEnabled(s_.N6, false);
  SetUploadRunning(true);

  // Puts the window back as after a failed upload; the update button stays off.
  const auto restore_controls = [this] {
    SetVisible(s_.ProgressBar, false);
    SetEnabled(s_.fw_lst_av_vers, true);
    SetEnabled(s_.N1, true);
    SetEnabled(s_.N8, true);
    SetEnabled(s_.N6, true);
  };
  const auto resume_monitor = [this] {
    SetUploadRunning(false);
    SetEnabled(s_.TimerMy, true);
  };
  // Whatever error ends the handler, the window is given back before it is shown.
  bool ended = false;
  const ScopeExit give_back([&] {
    if (ended) return;
    restore_controls();
    resume_monitor();
  });

  const int index = s_.fw_lst_av_vers.item_index;
  if (index < 0 || index >= static_cast<int>(fw_file_list.size()))
    throw PlatformError("List index out of bounds (" + std::to_string(index) + ")");
  const std::filesystem::path file =
      env_.working_dir / fw_file_list[static_cast<std::size_t>(index)];
  check_version(load_package_lines(file));

  const UploadResult result = upload_package(com_, file, [this](const UploadEvent& e) {
    if (e.kind == UploadEvent::kPassStarted) {
      SetProgress(0);
      SetProgressMax(fw_block_count);
      SetVisible(s_.ProgressBar, true);
    } else if (e.kind == UploadEvent::kBlockSent) {
      StepProgress();
    }
  });
  // The box is shown while the bar still stands, before the ending.
  if (result.ending == UploadEnding::kBlockFailure) host_.ShowMessage("Ошибка подключения!");
  if (result.ending == UploadEnding::kOpenFailure)
    host_.ShowMessage(refusal_message(result.refusal, file.filename().string()));

  fw_major = com_.com_read_param(PARAM_FW_MAJOR);
  fw_minor = com_.com_read_param(PARAM_FW_MINOR);
  show_version();
  read_settings();
  restore_controls();
  if (result.ending == UploadEnding::kSuccess) {
    SetEnabled(s_.fw_but_upd, true);
    if (settings_allowed()) {
      SetEnabled(s_.mn_settings, true);
    } else {
      SetEnabled(s_.mn_settings, false);
      FW_search();
    }
  }
  resume_monitor();
  ended = true;
}

}  // namespace kolva
