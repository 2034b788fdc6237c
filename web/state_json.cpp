#include "state_json.h"

#include <nlohmann/json.hpp>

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

json list(const ItemList& l, const char* kind) {
  json j = control(l, kind);
  j["items"] = l.items;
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

}  // namespace

std::string state_json(const FormState& s) {
  json controls = json::array();
  for (const Panel* p : s.panels()) {
    json j = control(*p, "panel");
    if (p->colour) j["colour"] = {p->colour->r, p->colour->g, p->colour->b};
    controls.push_back(std::move(j));
  }
  for (const Image* i : s.images()) {
    json j = control(*i, "image");
    j["picture"] = i->picture;
    controls.push_back(std::move(j));
  }
  for (const Label* l : s.labels()) {
    json j = control(*l, "label");
    j["caption"] = l->caption;
    j["bold"] = l->weight == FontWeight::kBold;
    j["underline"] = l->underline;
    j["link"] = l->link;
    controls.push_back(std::move(j));
  }
  for (const ItemList* l : s.combos()) {
    json j = list(*l, "combo");
    j["label"] = list_name(*l, s.language);
    controls.push_back(std::move(j));
  }
  json versions = list(s.fw_lst_av_vers, "list");
  versions["label"] = s.fw_capt_av_ver.caption;
  controls.push_back(std::move(versions));
  for (const Button* b : {&s.fw_but_upd, &s.bt_ok_about}) {
    json j = control(*b, "button");
    j["caption"] = b->caption;
    controls.push_back(std::move(j));
  }
  json bar = control(s.ProgressBar, "progress");
  bar["min"] = s.ProgressBar.min;
  bar["max"] = s.ProgressBar.max;
  bar["position"] = s.ProgressBar.position;
  controls.push_back(std::move(bar));

  json menu = json::array();
  for (const MenuItem* m : s.all_menu_items()) {
    json item = {
        {"name", m->name}, {"caption", m->caption}, {"parent", m->parent}, {"enabled", m->enabled}};
    if (m->checkable) {
      item["checkable"] = true;
      item["checked"] = m->checked;
    }
    menu.push_back(std::move(item));
  }

  const json state = {{"caption", s.caption},   {"language", language_code(s.language)},
                      {"revision", s.revision}, {"uploadRunning", s.upload_running},
                      {"panel", s.cur_panel},   {"controls", std::move(controls)},
                      {"menu", std::move(menu)}};
  return state.dump();
}

}  // namespace kolva::web
