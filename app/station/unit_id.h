#pragma once
// A unit's id: a random UUID (version 4) made when the unit's result is
// known, so that the same unit is never counted twice wherever its row goes.
#include <string>
#include <string_view>

namespace kolva {

// "1b4e28ba-2fa1-4d2b-883f-0016d3cca427": lower-case hex, 36 characters.
std::string new_unit_id();

// True for a UUID in that form (any version; upper-case hex too).
bool is_unit_id(std::string_view text);

// True for the first characters of such a UUID, fewer than all of them.
bool is_unit_id_start(std::string_view text);

}  // namespace kolva
