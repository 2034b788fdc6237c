// What a screen reader is told: every list and value has a caption naming
// it, and the controls without a caption are named in the window's language.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "form_access.h"
#include "form_state.h"

namespace kolva {
namespace {

// Builds the set of controls that captions_naming() gives a caption for, then checks every combo
// box against it, so a new combo without a caption fails here. Both languages are run because a
// caption could be empty in just one of them.
TEST(FormAccess, EveryListIsNamedByACaptionOnItsPanel) {
  for (Language language : {Language::kRussian, Language::kEnglish}) {
    const FormState state(language);
    std::set<std::string> named;
    for (const CaptionFor& pair : captions_naming(state)) {
      const Control* caption = state.control(pair.caption);
      const Control* control = state.control(pair.control);
      ASSERT_NE(caption, nullptr) << pair.caption;
      ASSERT_NE(control, nullptr) << pair.control;
      EXPECT_EQ(caption->parent, control->parent) << pair.caption << " names " << pair.control;
      // control() finds a control of whatever kind by its name; finding the same name among
      // labels() shows that the namer is a Label with text to read.
      const Label* label = nullptr;
      for (const Label* l : state.labels())
        if (l->name == pair.caption) label = l;
      ASSERT_NE(label, nullptr) << pair.caption << " is no caption";
      EXPECT_FALSE(label->caption.empty()) << pair.caption;
      named.insert(std::string(pair.control));
    }
    for (const ItemList* list : state.combos()) EXPECT_TRUE(named.count(list->name)) << list->name;
    // The version list is asked for by name, apart from the loop over combos().
    EXPECT_TRUE(named.count(state.fw_lst_av_vers.name));
  }
}

// The whole vector is compared, so a list that is missing, added or moved fails, not just a wrong
// first one.
TEST(FormAccess, TheKeyboardReachesTheListsAsTheyAreRead) {
  const FormState state;
  std::vector<std::string> order;
  for (const ItemList* list : keyboard_order(state)) order.push_back(list->name);
  EXPECT_EQ(order, (std::vector<std::string>{"combo_cutoff", "combo_user_cutoff", "combo_brake",
                                             "combo_timing", "combo_direction"}));
}

TEST(FormAccess, TheLampAndTheProgressBarAreNamedInTheWindowsLanguage) {
  const FormState ru(Language::kRussian);
  const FormState en(Language::kEnglish);
  for (const char* name : {"led_red", "led_yellow", "led_green", "ProgressBar"}) {
    ASSERT_NE(ru.control(name), nullptr) << name;
    const auto in_russian = accessible_name(ru, name);
    const auto in_english = accessible_name(en, name);
    // Both names must be present before they are dereferenced below; an empty optional there would
    // be undefined behaviour.
    ASSERT_TRUE(in_russian && in_english) << name;
    EXPECT_NE(*in_russian, *in_english) << name;
  }
  EXPECT_EQ(accessible_name(en, "led_green"), "Connection lamp: a device is connected");
  EXPECT_FALSE(accessible_name(ru, "fw_but_upd"));  // read by its own caption
}

}  // namespace
}  // namespace kolva
