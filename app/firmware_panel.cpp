// The firmware panel's catalogue: the packages in the working directory that
// fit the connected device, with the file of each version kept beside it.
#include "catalogue.h"
#include "form.h"

namespace kolva {

void TForm1::FW_search() {
  panel(PANEL_FIRMWARE);
  ClearItems(s_.fw_lst_av_vers);
  fw_file_list.clear();
  SetEnabled(s_.fw_but_upd, false);
  const Catalogue catalogue = build_catalogue(env_.working_dir, device_code);
  for (const CatalogueEntry& entry : catalogue.entries) {
    AddItem(s_.fw_lst_av_vers, entry.version);
    fw_file_list.push_back(entry.file);
  }
  if (!fw_file_list.empty()) {
    SetItemIndex(s_.fw_lst_av_vers, 0);
    SetEnabled(s_.fw_but_upd, true);
  }
}

}  // namespace kolva
