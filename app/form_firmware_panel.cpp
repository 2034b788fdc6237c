// The firmware panel's catalogue: the packages in the working directory that
// fit the connected device, with the file of each version kept beside it.
#include "catalogue.h"
#include "form.h"

namespace kolva {

void TForm1::FW_search() {
  search_packages(SkipReport::kAlways);
}

void TForm1::search_packages(SkipReport when) {
  panel(PANEL_FIRMWARE);
  clear_items(s_.fw_lst_av_vers);
  fw_file_list.clear();
  set_enabled(s_.fw_but_upd, false);
  const Catalogue catalogue = build_catalogue(env_.working_dir, device_code);
  for (const CatalogueEntry& entry : catalogue.entries) {
    add_item(s_.fw_lst_av_vers, entry.version);
    fw_file_list.push_back(entry.file);
  }
  if (!fw_file_list.empty()) {
    set_item_index(s_.fw_lst_av_vers, 0);
    set_enabled(s_.fw_but_upd, true);
  }
  // Told after the list is complete, so that the box stands over the packages
  // that were listed.
  std::string report = skipped_report(catalogue);
  const bool repeated = when == SkipReport::kWhenChanged && report == last_skip_report_;
  last_skip_report_ = std::move(report);
  if (!last_skip_report_.empty() && !repeated) host_.ShowMessage(last_skip_report_);
}

}  // namespace kolva
