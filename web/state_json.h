#pragma once
// The window model's state as the page draws it: one JSON object with every
// control by name, its place, what it shows and whether it can be used.
#include <string>

#include "form_state.h"

namespace kolva::web {

std::string state_json(const FormState& state);

}  // namespace kolva::web
