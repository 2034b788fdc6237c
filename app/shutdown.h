#pragma once
// Ending the application: the device thread is stopped, but a long exchange
// (a cable search) is not waited out; the port is released with the process.
#include <chrono>
#include <functional>

#include "device_thread.h"

namespace kolva {

inline constexpr std::chrono::milliseconds kStopPatience{300};

// Stops the device thread. True when it stopped within `patience`; false when
// it is still busy then, and the caller should end the process at once. A
// running upload is always waited for: it is never cut off half-way.
// `upload_running` tells, from the model's close gate, whether one runs.
bool stop_in_time(DeviceThread& device, const std::function<bool()>& upload_running,
                  std::chrono::milliseconds patience = kStopPatience);

}  // namespace kolva
