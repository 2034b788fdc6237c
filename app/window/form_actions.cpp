// The user's actions, by the name of the control or menu item they act on.
// Whether an action can happen now is decided here, once, for every view.
#include <algorithm>
#include <iterator>

#include "form.h"
#include "settings_view.h"

namespace kolva {
namespace {

using Handler = void (TForm1::*)();

struct Clickable {
  std::string_view name;
  Handler handler;
};

// Controls on the panels, and menu items, that do something when clicked;
// the others (labels, "Загрузка мелодий") have no action.
constexpr Clickable kControls[] = {
    {"fw_but_upd", &TForm1::fw_but_updClick},
    {"bt_ok_about", &TForm1::bt_ok_aboutClick},
    {"about_site", &TForm1::about_siteClick},
};
constexpr Clickable kMenuItems[] = {
    {"mn_exit", &TForm1::mn_exitClick},          {"mn_settings", &TForm1::mn_settingsClick},
    {"mn_fw_load", &TForm1::mn_fw_loadClick},    {"mn_usb_search", &TForm1::mn_usb_searchClick},
    {"mn_about", &TForm1::mn_aboutClick},        {"mn_doctor", &TForm1::mn_doctor_click},
    {"mn_language", &TForm1::mn_language_click}, {"mn_save", &TForm1::mn_save_click},
    {"mn_load", &TForm1::mn_load_click},
};

template <typename Table>
auto find_named(const Table& table, std::string_view name) {
  const auto found = std::find_if(std::begin(table), std::end(table),
                                  [&](const auto& entry) { return entry.name == name; });
  return found == std::end(table) ? nullptr : &*found;
}

const MenuItem* find_item(const FormState& s, std::string_view name) {
  for (const MenuItem* item : s.all_menu_items())
    if (item->name == name) return item;
  return nullptr;
}

// A control can be used while it is shown, on a shown panel, and enabled.
bool usable(const FormState& s, const Control& control) {
  const Panel* on = s.panel_of(control.parent);
  return (!on || on->visible) && control.visible && control.enabled;
}

// A menu item can be chosen while it, and every menu it opens under, are enabled.
bool usable(const FormState& s, const MenuItem& item) {
  if (!item.enabled) return false;
  if (item.parent.empty()) return true;
  const MenuItem* menu = find_item(s, item.parent);
  return menu && usable(s, *menu);
}

// A control's panel, by name; empty for one on the window itself.
std::string_view panel_name(const FormState& s, const Control& control) {
  const Panel* on = s.panel_of(control.parent);
  return on ? std::string_view(on->name) : std::string_view();
}

}  // namespace

bool TForm1::locked_since(std::initializer_list<std::string_view> names,
                          std::optional<std::uint64_t> seen) const {
  if (!seen) return false;
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
    const auto found = lockouts_.find(name);
    return found != lockouts_.end() && found->second > *seen;
  });
}

bool TForm1::user_clicks(std::string_view name, std::optional<std::uint64_t> seen) {
  if (const Clickable* c = find_named(kControls, name)) {
    const Control* control = s_.control(name);
    if (!control || !usable(s_, *control)) return false;
    if (locked_since({name, panel_name(s_, *control)}, seen)) return false;
    (this->*c->handler)();
    return true;
  }
  if (const Clickable* c = find_named(kMenuItems, name)) {
    const MenuItem* item = find_item(s_, name);
    if (!item || !usable(s_, *item)) return false;
    if (locked_since({name, item->parent}, seen)) return false;
    (this->*c->handler)();
    return true;
  }
  if (const std::optional<Language> language = s_.language_of_item(name)) {
    const MenuItem& item = *find_item(s_, name);
    if (!usable(s_, item)) return false;
    if (locked_since({name, item.parent, s_.mn_language.parent}, seen)) return false;
    choose_language(*language);
    return true;
  }
  return false;
}

bool TForm1::user_picks(std::string_view name, int index, std::optional<std::uint64_t> seen) {
  const std::size_t row = setting_row_of_list(name);
  const bool setting = row != kSettingViews.size();
  if (!setting && name != s_.fw_lst_av_vers.name) return false;
  ItemList& list = *s_.item_list(name);
  const int first = setting ? 0 : -1;  // the version list may show none selected
  if (!usable(s_, list) || index < first || index >= static_cast<int>(list.items.size()))
    return false;
  if (locked_since({name, panel_name(s_, list)}, seen)) return false;
  set_item_index(list, index);
  if (setting) setting_changed(row);
  return true;
}

}  // namespace kolva
