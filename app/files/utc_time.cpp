#include "utc_time.h"

#include <cstdio>

namespace kolva {
namespace {

// `time` in UTC through a printf pattern taking year, month, day, hours,
// minutes and seconds, in that order.
std::string utc_text(std::chrono::system_clock::time_point time, const char* pattern) {
  using namespace std::chrono;
  const auto seconds_since = floor<seconds>(time);
  const auto day = floor<days>(seconds_since);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds_since - day};
  char text[32];
  std::snprintf(text, sizeof text, pattern, static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  return utc_text(time, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string utc_now_text() {
  return utc_text(std::chrono::system_clock::now(), "%04d-%02u-%02u %02d:%02d:%02d UTC");
}

}  // namespace kolva
