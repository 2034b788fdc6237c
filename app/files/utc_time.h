#pragma once
// Times as the tool writes them down: always in UTC, whatever the machine's
// zone, to the second.
#include <chrono>
#include <string>

namespace kolva {

// "2026-12-15T12:34:56Z": the station log's time column.
std::string utc_time_text(std::chrono::system_clock::time_point time);

// "2026-12-15 12:00:00 UTC" for now: the upload journal's start time, read by
// people in the window's box and in info.
std::string utc_now_text();

}  // namespace kolva
