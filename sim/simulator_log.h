#pragma once
#include <string>

#include "simulator.h"

namespace kolva::sim {

// "S", "R64", "W1=3", "F"; a frame with a bad check byte as "?" and the frame, e.g. "?R64".
std::string compact(const LogEntry& entry);

}  // namespace kolva::sim
