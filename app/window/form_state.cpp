/*
 * Builds the window's controls as plain values, turns their texts into another language, and hands
 * them out by name or in groups. The constructor fills the state panel by panel with small make
 * functions; the settings panel is computed from the settings tables instead of fixed coordinates.
 * A caption that must follow the language is stored in the catalogue under its control's own name,
 * which lets set_language find it again without a list of keys. The lookups return pointers or
 * references into the state itself, so these end with it and never lead into a copy.
 */
#include "form_state.h"

#include <stdexcept>

#include "setting_names.h"
#include "settings_view.h"

namespace kolva {
namespace {

constexpr Rgb kPanelRed{220, 0, 0};
// The top edge of -1 plus the height of 185 ends at 184, just where the constructor puts the
// status strip.
constexpr Geometry kPanelGeometry{-1, -1, 274, 185};

Panel make_panel(std::string name, std::optional<Rgb> colour, Geometry g) {
  Panel p;
  p.name = std::move(name);
  p.geometry = g;
  p.colour = colour;
  return p;
}

// Bold unless told otherwise; in the constructor the status line alone asks for the regular
// weight.
Label make_label(std::string name, Parent parent, Geometry g, std::string caption,
                 FontWeight weight = FontWeight::kBold) {
  Label l;
  l.name = std::move(name);
  l.parent = parent;
  l.geometry = g;
  l.caption = std::move(caption);
  l.weight = weight;
  return l;
}

ItemList make_list(std::string name, Parent parent, Geometry g, std::vector<std::string> items) {
  ItemList l;
  l.name = std::move(name);
  l.parent = parent;
  l.geometry = g;
  l.items = std::move(items);
  return l;
}

Image make_image(std::string name, Parent parent, Geometry g, std::string picture) {
  Image i;
  i.name = std::move(name);
  i.parent = parent;
  i.geometry = g;
  i.picture = std::move(picture);
  return i;
}

Button make_button(std::string name, Parent parent, Geometry g, std::string caption) {
  Button b;
  b.name = std::move(name);
  b.parent = parent;
  b.geometry = g;
  b.caption = std::move(caption);
  return b;
}

// The parent is given by name, not by pointer, so the menu's structure survives copying the state.
// An empty parent marks a top-level entry.
MenuItem make_item(std::string name, std::string caption, std::string parent = {}) {
  return MenuItem{std::move(name), std::move(caption), std::move(parent), true};
}

// The settings panel's lines: a caption on the left, its list on the right,
// or a narrower list with a second one beside it.
constexpr int kFirstLineTop = 24;
constexpr int kLinePitch = 40;
constexpr int kCaptionLeft = 16;
constexpr int kCaptionDrop = 4;  // a caption sits lower than its list, level with its text
constexpr int kCaptionHeight = 13;
constexpr int kListLeft = 88;
constexpr int kListHeight = 21;
// The two layouts end at the same right edge: 88 + 169 = 257 for a whole list, and 200 + 57 = 257
// for the one beside. The shared list ends at 88 + 105 = 193, which leaves a gap of 7.
constexpr int kWholeListWidth = 169;
constexpr int kSharedListWidth = 105;
constexpr int kBesideLeft = 200;
constexpr int kBesideWidth = 57;

// The items of a setting's list: its captions, or for a setting without
// them the values in tenths ("5.5", "5.6", ... "18.0").
std::vector<std::string> list_items(std::size_t row, Language language) {
  // One row number indexes both tables, so kSettings and kSettingViews must keep the same order.
  const SettingInfo& setting = kSettings[row];
  std::vector<std::string> items;
  for (std::string_view key : kSettingViews[row].item_captions)
    items.emplace_back(text_of_key(key, language));
  if (!items.empty()) return items;
  // The end is exclusive: an offset of 55 with 126 items runs from 55 to 180, giving "5.5" to
  // "18.0".
  for (int tenths = setting.offset; tenths < setting.offset + setting.items; ++tenths)
    items.push_back(volts_text(tenths));
  return items;
}

// A view names the setting it stands beside, but nothing in it tells whether another stands beside
// it, hence the search through the whole table.
bool has_list_beside(const SettingView& view) {
  for (const SettingView& other : kSettingViews)
    if (other.beside == view.setting) return true;
  return false;
}

// The line of each setting on the panel: settings with a line of their own
// take the next, a list beside another takes that one's.
std::array<int, kSettingViews.size()> setting_lines() {
  std::array<int, kSettingViews.size()> lines{};
  int next = 0;
  for (std::size_t row = 0; row < kSettingViews.size(); ++row)
    if (kSettingViews[row].has_own_line()) lines[row] = next++;
  // A second pass, so that the neighbour's line is known wherever it stands in the table. With
  // rows A, B, C beside B, and D, the first pass gives A 0, B 1 and D 2, and this one gives C 1.
  // The neighbour must have a line of its own: only one step is followed.
  for (std::size_t row = 0; row < kSettingViews.size(); ++row)
    if (!kSettingViews[row].has_own_line())
      lines[row] = lines[setting_row(kSettingViews[row].beside)];
  return lines;
}

void build_settings_panel(FormState& s) {
  const auto S = Parent::kSettings;
  const auto lines = setting_lines();
  for (std::size_t row = 0; row < kSettingViews.size(); ++row) {
    const SettingView& view = kSettingViews[row];
    const int top = kFirstLineTop + kLinePitch * lines[row];
    Geometry list{kListLeft, top, kWholeListWidth, kListHeight};
    if (!view.has_own_line())
      list = {kBesideLeft, top, kBesideWidth, kListHeight};
    else if (has_list_beside(view))
      list.width = kSharedListWidth;
    // Every row adds a list, so an index into setting_lists is also a table row. Captions are
    // added only for rows with their own line, so their indexes can differ. Both vectors are
    // appended to, so a second call on the same state would double them.
    s.setting_lists.push_back(
        make_list(std::string(view.list), S, list, list_items(row, s.language)));
    if (view.has_own_line())
      s.setting_captions.push_back(
          make_label(std::string(view.caption_label), S,
                     {kCaptionLeft, top + kCaptionDrop, view.caption_width, kCaptionHeight},
                     text_of_key(view.caption_label, s.language)));
  }
}

}  // namespace

FormState::FormState(Language in) : language(in) {
  pan_splash = make_panel("pan_splash", kPanelRed, kPanelGeometry);
  pan_settings = make_panel("pan_settings", kPanelRed, kPanelGeometry);
  pan_fw_update = make_panel("pan_fw_update", kPanelRed, kPanelGeometry);
  pan_about = make_panel("pan_about", kPanelRed, kPanelGeometry);
  pan_status = make_panel("pan_status", std::nullopt, {0, 184, 274, 26});

  splash_logo = make_image("splash_logo", Parent::kSplash, {-1, -1, 284, 185}, "splash.png");

  // Reads the state's language, which the initialiser list has already set.
  build_settings_panel(*this);

  const auto F = Parent::kFirmware;
  fw_capt_device =
      make_label("fw_capt_device", F, {8, 16, 75, 13}, text("fw_capt_device", language));
  // The "-" here and the " " of fw_lbl_cur_ver are literals, not catalogue texts, and set_language
  // leaves both labels alone.
  fw_device_descript = make_label("fw_device_descript", F, {163, 16, 0, 13}, "-");
  fw_capt_cur = make_label("fw_capt_cur", F, {8, 40, 119, 13}, text("fw_capt_cur", language));
  fw_lbl_cur_ver = make_label("fw_lbl_cur_ver", F, {163, 40, 0, 13}, " ");
  fw_capt_av_ver =
      make_label("fw_capt_av_ver", F, {8, 64, 117, 13}, text("fw_capt_av_ver", language));
  fw_lst_av_vers = make_list("fw_lst_av_vers", F, {160, 64, 97, 57}, {});
  fw_but_upd = make_button("fw_but_upd", F, {168, 144, 83, 25}, text("fw_but_upd", language));

  const auto A = Parent::kAbout;
  about_logo = make_image("about_logo", A, {37, 16, 200, 50}, "about.png");
  about_lbl1 = make_label("about_lbl1", A, {73, 72, 129, 13}, text("about_lbl1", language));
  about_site = make_label("about_site", A, {80, 96, 114, 13}, text("about_site", language));
  about_site.underline = true;
  about_site.link = true;
  about_lbl2 = make_label("about_lbl2", A, {40, 120, 194, 13}, text("about_lbl2", language));
  bt_ok_about = make_button("bt_ok_about", A, {104, 144, 75, 25}, text("bt_ok_about", language));

  const auto T = Parent::kStatus;
  // The first text comes from the key "status_start", not from the label's name, so this label
  // cannot join the ones set_language reads again by name.
  status_lbl = make_label("status_lbl", T, {5, 7, 206, 13}, text("status_start", language),
                          FontWeight::kRegular);
  // The bar covers the same stretch of the strip as the status label and starts hidden. It ends at
  // 5 + 239 = 244, short of the three lamps, which share one place at 249.
  ProgressBar.name = "ProgressBar";
  ProgressBar.parent = T;
  ProgressBar.geometry = {5, 5, 239, 16};
  ProgressBar.visible = false;
  led_red = make_image("led_red", T, {249, 5, 16, 16}, "led_red.png");
  led_green = make_image("led_green", T, {249, 5, 16, 16}, "led_green.png");
  led_yellow = make_image("led_yellow", T, {249, 5, 16, 16}, "led_yellow.png");

  N1 = make_item("N1", text("N1", language));
  mn_save = make_item("mn_save", text("mn_save", language), "N1");
  mn_load = make_item("mn_load", text("mn_load", language), "N1");
  // The caption "-" has no catalogue text; set_language recognises the item by it and passes over
  // it.
  N4 = make_item("N4", "-", "N1");
  mn_exit = make_item("mn_exit", text("mn_exit", language), "N1");
  N8 = make_item("N8", text("N8", language));
  mn_settings = make_item("mn_settings", text("mn_settings", language), "N8");
  mn_fw_load = make_item("mn_fw_load", text("mn_fw_load", language), "N8");
  mn_melodies = make_item("mn_melodies", text("mn_melodies", language), "N8");
  N6 = make_item("N6", text("N6", language));
  mn_usb_search = make_item("mn_usb_search", text("mn_usb_search", language), "N6");
  mn_about = make_item("mn_about", text("mn_about", language), "N6");
  mn_doctor = make_item("mn_doctor", text("mn_doctor", language), "N6");
  mn_language = make_item("mn_language", text("mn_language", language), "N6");
  // The items follow the order of all_languages(), and language_of_item turns a position back into
  // a language by that order. Their captions come from the language table and stay the same in
  // whatever language the window speaks.
  for (const Language each : all_languages()) {
    MenuItem item = make_item("mn_language_" + std::string(language_code(each)),
                              kLanguages[column(each)].name, mn_language.name);
    item.checkable = true;
    item.checked = each == language;
    language_items.push_back(std::move(item));
  }
}

// The captions, lists and menus the window keeps from its creation, each
// read again from the texts under the key of its own name.
void FormState::set_language(Language to) {
  language = to;
  for (Label& l : setting_captions) l.caption = text_of_key(l.name, to);
  for (Label* l :
       {&fw_capt_device, &fw_capt_cur, &fw_capt_av_ver, &about_lbl1, &about_site, &about_lbl2})
    l->caption = text_of_key(l->name, to);
  for (Button* b : {&fw_but_upd, &bt_ok_about}) b->caption = text_of_key(b->name, to);
  for (std::size_t row = 0; row < kSettingViews.size(); ++row) {
    // Lists of numbers read the same in each language and are kept. For the others only the items
    // are replaced, one for each key as before, so a selected index still points at the same
    // choice.
    if (kSettingViews[row].item_captions.empty()) continue;
    // Dereferenced unchecked: the constructor has made a list under the name in every view row.
    ItemList& list = *item_list(kSettingViews[row].list);
    list.items = list_items(row, to);
  }
  for (MenuItem* item : menu())
    if (item->caption != "-") item->caption = text_of_key(item->name, to);
  // Relies on column() numbering the languages in the order of all_languages(), in which the items
  // were added.
  for (std::size_t i = 0; i < language_items.size(); ++i)
    language_items[i].checked = i == column(to);
}

std::vector<const MenuItem*> FormState::menu() const {
  return {&N1,          &mn_save,    &mn_load,     &N4, &mn_exit,       &N8,
          &mn_settings, &mn_fw_load, &mn_melodies, &N6, &mn_usb_search, &mn_about,
          &mn_doctor,   &mn_language};
}

// Must name the same items in the same order as the const overload; set_language works through
// this one, the drawing list through the other.
std::vector<MenuItem*> FormState::menu() {
  return {&N1,          &mn_save,    &mn_load,     &N4, &mn_exit,       &N8,
          &mn_settings, &mn_fw_load, &mn_melodies, &N6, &mn_usb_search, &mn_about,
          &mn_doctor,   &mn_language};
}

std::vector<const MenuItem*> FormState::all_menu_items() const {
  std::vector<const MenuItem*> all = menu();
  // The languages may simply be appended because mn_language is the last item of menu(). An item
  // placed after it would come between the two.
  for (const MenuItem& item : language_items) all.push_back(&item);
  return all;
}

std::optional<Language> FormState::language_of_item(std::string_view name) const {
  for (std::size_t i = 0; i < language_items.size(); ++i)
    if (language_items[i].name == name) return all_languages()[i];
  return std::nullopt;
}

std::vector<const Label*> FormState::labels() const {
  std::vector<const Label*> all;
  for (const Label& l : setting_captions) all.push_back(&l);
  for (const Label* l : {&fw_capt_device, &fw_device_descript, &fw_capt_cur, &fw_lbl_cur_ver,
                         &fw_capt_av_ver, &about_lbl1, &about_site, &about_lbl2, &status_lbl})
    all.push_back(l);
  return all;
}

std::vector<const ItemList*> FormState::combos() const {
  std::vector<const ItemList*> all;
  for (const ItemList& l : setting_lists) all.push_back(&l);
  return all;
}

std::vector<const Image*> FormState::images() const {
  return {&splash_logo, &about_logo, &led_red, &led_green, &led_yellow};
}

// The first four positions match the panel numbers. Position 4 is the status strip, although
// PANEL_BACK has the value 4 too.
std::array<const Panel*, 5> FormState::panels() const {
  return {&pan_splash, &pan_settings, &pan_fw_update, &pan_about, &pan_status};
}

std::array<Panel*, 5> FormState::panels() {
  return {&pan_splash, &pan_settings, &pan_fw_update, &pan_about, &pan_status};
}

const Panel* FormState::panel_of(Parent parent) const {
  switch (parent) {
    case Parent::kSplash:
      return &pan_splash;
    case Parent::kSettings:
      return &pan_settings;
    case Parent::kFirmware:
      return &pan_fw_update;
    case Parent::kAbout:
      return &pan_about;
    case Parent::kStatus:
      return &pan_status;
    case Parent::kWindow:
      break;
  }
  return nullptr;
}

const Control* FormState::control(std::string_view name) const {
  // These four belong to none of the groups gathered below. A new control has to be added here or
  // to one of the groups, or it cannot be found by name. Menu items and the timer are not
  // searched.
  std::vector<const Control*> all = {&fw_lst_av_vers, &fw_but_upd, &bt_ok_about, &ProgressBar};
  for (const Panel* p : panels()) all.push_back(p);
  for (const Label* l : labels()) all.push_back(l);
  for (const ItemList* l : combos()) all.push_back(l);
  for (const Image* i : images()) all.push_back(i);
  for (const Control* c : all)
    if (c->name == name) return c;
  return nullptr;
}

ItemList* FormState::item_list(std::string_view name) {
  for (ItemList& l : setting_lists)
    if (l.name == name) return &l;
  return name == fw_lst_av_vers.name ? &fw_lst_av_vers : nullptr;
}

// Unlike item_list, it does not know the version list: the name "fw_lst_av_vers" throws here.
const ItemList& FormState::combo(std::string_view name) const {
  for (const ItemList& l : setting_lists)
    if (l.name == name) return l;
  throw std::out_of_range("no settings list " + std::string(name));
}

// Compares every member, revision included, so two states that look alike but differ in revision
// are unequal.
bool FormState::operator==(const FormState&) const = default;

}  // namespace kolva
