#include "state_json.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "form_access.h"
#include "settings_view.h"

namespace kolva::web {
namespace {

using nlohmann::json;

const char* parent_name(Parent parent) {
  switch (parent) {
    case Parent::kSplash:
      return "pan_splash";
    case Parent::kSettings:
      return "pan_settings";
    case Parent::kFirmware:
      return "pan_fw_update";
    case Parent::kAbout:
      return "pan_about";
    case Parent::kStatus:
      return "pan_status";
    case Parent::kWindow:
      break;
  }
  return "";
}

json control(const Control& c, const char* kind) {
  const Geometry& g = c.geometry;
  return {{"name", c.name},
          {"kind", kind},
          {"parent", parent_name(c.parent)},
          {"geometry", {g.left, g.top, g.width, g.height}},
          {"visible", c.visible},
          {"enabled", c.enabled}};
}

// A control without a caption of its own (the lamps, the progress bar) with
// the name a screen reader says for it.
json named(json j, const FormState& s, const Control& c) {
  if (const auto name = accessible_name(s, c.name)) j["accessibleName"] = *name;
  return j;
}

json list(const ItemList& l, const char* kind) {
  json j = control(l, kind);
  j["items"] = l.items;
  if (!l.hints.empty()) j["hints"] = l.hints;
  j["index"] = l.item_index;
  return j;
}

// What a settings list is called, for those who cannot see the line it is
// on: its line's caption, or for the list beside another the name a
// settings file gives it.
std::string list_name(const ItemList& l, Language language) {
  const std::size_t row = setting_row_of_list(l.name);
  return row == kSettingViews.size() ? std::string() : setting_title(row, language);
}

// What `list` gives of `now` (one kind of control, in a fixed order) that
// differs from the same control of `before`; all of it without a `before`.
template <typename List>
auto differing(const FormState& now, const FormState* before, List list) {
  const auto listed = list(now);
  std::vector<typename decltype(listed)::value_type> out;
  const auto earlier = before ? list(*before) : decltype(listed){};
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (!before || i >= earlier.size() || !(*listed[i] == *earlier[i])) out.push_back(listed[i]);
  return out;
}

}  // namespace

std::string state_json(const FormState& s, const FormState* drawn) {
  // Another language renames every list: the whole state again.
  if (drawn && drawn->language != s.language) drawn = nullptr;
  // Whether the control `member` differs from the one drawn.
  const auto differs = [&](auto member) { return !drawn || !(s.*member == drawn->*member); };

  json controls = json::array();
  for (const Panel* p : differing(s, drawn, [](const FormState& f) { return f.panels(); })) {
    json j = control(*p, "panel");
    if (p->colour) j["colour"] = {p->colour->r, p->colour->g, p->colour->b};
    controls.push_back(std::move(j));
  }
  for (const Image* i : differing(s, drawn, [](const FormState& f) { return f.images(); })) {
    json j = named(control(*i, "image"), s, *i);
    j["picture"] = i->picture;
    controls.push_back(std::move(j));
  }
  for (const Label* l : differing(s, drawn, [](const FormState& f) { return f.labels(); })) {
    json j = control(*l, "label");
    j["caption"] = l->caption;
    j["bold"] = l->weight == FontWeight::kBold;
    j["underline"] = l->underline;
    j["link"] = l->link;
    controls.push_back(std::move(j));
  }
  // The settings lists in the order the keyboard reaches them, which the
  // page's order of elements gives.
  for (const ItemList* l :
       differing(s, drawn, [](const FormState& f) { return keyboard_order(f); })) {
    json j = list(*l, "combo");
    j["label"] = list_name(*l, s.language);
    controls.push_back(std::move(j));
  }
  // The version list is named by its caption.
  if (differs(&FormState::fw_lst_av_vers) || differs(&FormState::fw_capt_av_ver)) {
    json versions = list(s.fw_lst_av_vers, "list");
    versions["label"] = s.fw_capt_av_ver.caption;
    controls.push_back(std::move(versions));
  }
  for (const Button FormState::*button : {&FormState::fw_but_upd, &FormState::bt_ok_about}) {
    if (!differs(button)) continue;
    json j = control(s.*button, "button");
    j["caption"] = (s.*button).caption;
    controls.push_back(std::move(j));
  }
  if (differs(&FormState::ProgressBar)) {
    json bar = named(control(s.ProgressBar, "progress"), s, s.ProgressBar);
    bar["min"] = s.ProgressBar.min;
    bar["max"] = s.ProgressBar.max;
    bar["position"] = s.ProgressBar.position;
    controls.push_back(std::move(bar));
  }

  json menu = json::array();
  for (const MenuItem* m :
       differing(s, drawn, [](const FormState& f) { return f.all_menu_items(); })) {
    json item = {
        {"name", m->name}, {"caption", m->caption}, {"parent", m->parent}, {"enabled", m->enabled}};
    if (m->checkable) {
      item["checkable"] = true;
      item["checked"] = m->checked;
    }
    menu.push_back(std::move(item));
  }

  const json state = {{"caption", s.caption},
                      {"language", language_code(s.language)},
                      {"revision", s.revision},
                      {"uploadRunning", s.upload_running},
                      {"panel", s.cur_panel},
                      {"whole", drawn == nullptr},
                      {"controls", std::move(controls)},
                      {"menu", std::move(menu)}};
  // A text that is not UTF-8 (a port's name, say) is drawn with U+FFFD rather than lost.
  return state.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace kolva::web
