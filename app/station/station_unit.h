#pragma once
// One unit on a station's cable, from its identity to its verdict: the
// station's workers run this for each unit that appears.
#include <functional>
#include <string>

#include "comport.h"
#include "unit_record.h"

namespace kolva {

// Programs the unit behind `com` as `recipe` asks and returns its record
// (its time not yet set). `tell` sees the states and the failed block
// attempts as they happen, with `port` and `units` left for the caller.
UnitRecord program_unit(Comport& com, const StationRecipe& recipe,
                        const std::function<void(StationEvent)>& tell);

}  // namespace kolva
