#pragma once
// The window model's state as the page draws it: one JSON object with the
// controls by name, their places, what they show and whether they can be
// used. With `drawn`, the state the page shows already, it holds only the
// controls and menu items that differ from it ("whole": false), so that a
// step of an upload's progress is one control rather than the whole window.
#include <string>

#include "form_state.h"

namespace kolva::web {

std::string state_json(const FormState& state, const FormState* drawn = nullptr);

}  // namespace kolva::web
