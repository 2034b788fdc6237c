// The firmware panel's catalogue: the packages in the working directory that
// fit the connected device, with the file of each version kept beside it.
#include "catalogue.h"
#include "form.h"
#include "package_verdict.h"
#include "utf8_path.h"

namespace kolva {
namespace {

// The list offers only what the update would send: a package without an
// image, with a damaged one, or with one that is not the device's whole
// image is named among the skipped instead, as the command line's list does.
void leave_out_refused(Catalogue& catalogue, const std::filesystem::path& dir,
                       std::uint8_t device) {
  std::vector<CatalogueEntry> sendable;
  for (CatalogueEntry& entry : catalogue.entries) {
    Wording refusal =
        refusal_words(judge_package(dir / path_from_utf8(entry.file), device), entry.file);
    if (!refusal) {
      sendable.push_back(std::move(entry));
      continue;
    }
    std::string reason = refusal(Language::kEnglish);
    catalogue.skipped.push_back(
        {entry.file, std::move(reason), SkipKind::kRefused, std::move(refusal)});
  }
  catalogue.entries = std::move(sendable);
}

}  // namespace

void TForm1::FW_search() {
  search_packages(SkipReport::kAlways);
}

void TForm1::search_packages(SkipReport when) {
  panel(PANEL_FIRMWARE);
  clear_items(s_.fw_lst_av_vers);
  fw_file_list.clear();
  set_enabled(s_.fw_but_upd, false);
  Catalogue catalogue = build_catalogue(env_.working_dir, device_code);
  leave_out_refused(catalogue, env_.working_dir, device_code);
  for (const CatalogueEntry& entry : catalogue.entries) {
    add_item(s_.fw_lst_av_vers, entry.version, entry.file);
    fw_file_list.push_back(entry.file);
  }
  if (!fw_file_list.empty()) {
    set_item_index(s_.fw_lst_av_vers, 0);
    set_enabled(s_.fw_but_upd, true);
  }
  // Told after the list is complete, so that the box stands over the packages
  // that were listed.
  std::string report = skipped_report(catalogue, s_.language);
  const bool repeated = when == SkipReport::kWhenChanged && report == last_skip_report_;
  last_skip_report_ = std::move(report);
  if (!last_skip_report_.empty() && !repeated) host_.ShowMessage(last_skip_report_);
}

}  // namespace kolva
