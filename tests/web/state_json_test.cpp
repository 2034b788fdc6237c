// The page is given the whole state once, then only what changed: a control
// left out would stay drawn as it was, a control put in needlessly costs the
// page's thread time between two blocks of an upload.
#include "state_json.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace kolva::web {
namespace {

using nlohmann::json;

// `whole` with each entry of `changes` put in place of the one of its name.
json merged(json whole, const json& changes) {
  for (const char* list : {"controls", "menu"})
    for (const json& changed : changes.at(list))
      for (json& entry : whole.at(list))
        if (entry.at("name") == changed.at("name")) entry = changed;
  return whole;
}

std::set<std::string> names(const json& list) {
  std::set<std::string> out;
  for (const json& x : list) out.insert(x.at("name").get<std::string>());
  return out;
}

TEST(StateJson, TheFirstStateIsWhole) {
  const FormState s;
  const json j = json::parse(state_json(s));
  EXPECT_TRUE(j.at("whole").get<bool>());
  EXPECT_EQ(j.at("controls").size(), s.panels().size() + s.images().size() + s.labels().size() +
                                         s.combos().size() + 4);  // versions, 2 buttons, bar
  EXPECT_EQ(j.at("menu").size(), s.all_menu_items().size());
}

struct Change {
  const char* what;
  std::function<void(FormState&)> change;
  std::set<std::string> controls;
  std::set<std::string> menu;
};

TEST(StateJson, AfterTheFirstOnlyWhatChanged) {
  const std::string second_list = FormState().setting_lists.at(1).name;
  const Change cases[] = {
      {"nothing", [](FormState&) {}, {}, {}},
      {"a progress step", [](FormState& s) { ++s.ProgressBar.position; }, {"ProgressBar"}, {}},
      {"a caption and a menu item",
       [](FormState& s) {
         s.status_lbl.caption = "COM7";
         s.mn_save.enabled = !s.mn_save.enabled;
       },
       {"status_lbl"},
       {"mn_save"}},
      {"a lamp and a setting's pick",
       [](FormState& s) {
         s.led_green.visible = !s.led_green.visible;
         s.setting_lists[1].item_index = 2;
       },
       {"led_green", second_list},
       {}},
      // The version list is named by its caption.
      {"the versions' caption",
       [](FormState& s) { s.fw_capt_av_ver.caption = "x"; },
       {"fw_capt_av_ver", "fw_lst_av_vers"},
       {}},
      // Which file each version comes from is the page's tooltip.
      {"the versions' files",
       [](FormState& s) {
         s.fw_lst_av_vers.items = {"1.5", "1.5"};
         s.fw_lst_av_vers.hints = {"a.upd", "b.upd"};
       },
       {"fw_lst_av_vers"},
       {}},
  };
  for (const Change& c : cases) {
    SCOPED_TRACE(c.what);
    const FormState drawn;
    FormState now = drawn;
    c.change(now);
    now.revision = 7;
    const json j = json::parse(state_json(now, &drawn));
    EXPECT_FALSE(j.at("whole").get<bool>());
    EXPECT_EQ(j.at("revision").get<int>(), 7);
    EXPECT_EQ(names(j.at("controls")), c.controls);
    EXPECT_EQ(names(j.at("menu")), c.menu);
    // What the page draws from the changes is the whole new state.
    const json page = merged(json::parse(state_json(drawn)), j);
    const json whole = json::parse(state_json(now));
    EXPECT_EQ(page.at("controls"), whole.at("controls"));
    EXPECT_EQ(page.at("menu"), whole.at("menu"));
  }
}

TEST(StateJson, AListGivesTheHintsOfItsItems) {
  FormState s;
  s.fw_lst_av_vers.items = {"1.5"};
  s.fw_lst_av_vers.hints = {"kolva20_v1.5.upd"};
  const json state = json::parse(state_json(s));
  for (const json& c : state.at("controls"))
    if (c.at("name") == "fw_lst_av_vers") {
      EXPECT_EQ(c.at("hints"), json::array({"kolva20_v1.5.upd"}));
    }
}

TEST(StateJson, AnotherLanguageIsTheWholeStateAgain) {
  const FormState drawn(Language::kRussian);
  FormState now = drawn;
  now.set_language(Language::kEnglish);
  const json j = json::parse(state_json(now, &drawn));
  EXPECT_TRUE(j.at("whole").get<bool>());
  EXPECT_EQ(names(j.at("controls")), names(json::parse(state_json(now)).at("controls")));
  EXPECT_EQ(j.at("language").get<std::string>(), "en");
}

// The page's Tab goes through its elements in the order it was given them:
// the settings lists line by line; and the lamps and the progress bar, which
// have no caption, carry the names a screen reader says.
TEST(StateJson, ListsComeLineByLineAndUncaptionedControlsAreNamed) {
  for (Language language : {Language::kRussian, Language::kEnglish}) {
    const FormState s(language);
    const json j = json::parse(state_json(s));
    std::vector<std::string> lists;
    std::map<std::string, std::string> spoken;
    for (const json& c : j.at("controls")) {
      if (c.at("kind") == "combo") lists.push_back(c.at("name"));
      if (c.contains("accessibleName")) spoken[c.at("name")] = c.at("accessibleName");
    }
    EXPECT_EQ(lists, (std::vector<std::string>{"combo_cutoff", "combo_user_cutoff", "combo_brake",
                                               "combo_timing", "combo_direction"}));
    const std::map<std::string, std::string> expected = {
        {"led_red", text("lamp_red", language)},
        {"led_yellow", text("lamp_yellow", language)},
        {"led_green", text("lamp_green", language)},
        {"ProgressBar", text("progress_name", language)}};
    EXPECT_EQ(spoken, expected);
  }
}

}  // namespace
}  // namespace kolva::web
