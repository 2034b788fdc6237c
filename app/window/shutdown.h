#pragma once
// Ending the application: the device thread is stopped, but a long exchange
// (a cable search) is not waited out; the port is released with the process.
#include <chrono>
#include <functional>

#include "device_thread.h"

namespace kolva {

inline constexpr std::chrono::milliseconds kStopPatience{300};

// Stops the device thread and returns once it has stopped. When it is still
// busy after `patience`, the process ends at once (exit code 0) from here. A
// running upload is always waited for: it is never cut off half-way.
// `upload_running` tells, from the model's close gate, whether one runs.
void stop_in_time(DeviceThread& device, const std::function<bool()>& upload_running,
                  std::chrono::milliseconds patience = kStopPatience);

}  // namespace kolva
