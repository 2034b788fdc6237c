// The simulator's command log written out: JSON lines for files, and the
// compact form ("R64", "W1=3") that tests compare.
#include <cstdio>
#include <string>

#include "simulator.h"
#include "simulator_log.h"

namespace kolva::sim {

std::string log_line(const LogEntry& entry) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", entry.time_s);
  std::string line = "{\"t\":";
  line += time;
  line += ",\"cmd\":\"";
  line += entry.command;
  line += '"';
  if (entry.command == '?') {
    line += ",\"letter\":\"";
    line += entry.letter;
    line += '"';
  }
  if (entry.command == 'F') {
    line += ",\"block\":" + std::to_string(entry.block);
  } else {
    line += ",\"id\":" + std::to_string(entry.id);
    line += ",\"value\":" + std::to_string(entry.value);
  }
  line += ",\"check_ok\":";
  line += entry.check_ok ? "true" : "false";
  line += ",\"outcome\":\"" + entry.outcome + '"';
  if (entry.reply) line += ",\"reply\":" + std::to_string(*entry.reply);
  // Only a swapped cable has units other than the first to tell apart.
  if (entry.unit != 0) line += ",\"unit\":" + std::to_string(entry.unit);
  line += '}';
  return line;
}

std::string compact(const LogEntry& entry) {
  switch (entry.command) {
    case 'R':
      return "R" + std::to_string(entry.id);
    case 'W':
      return "W" + std::to_string(entry.id) + "=" + std::to_string(entry.value);
    case 'S':
      return "S";
    case 'F':
      return "F";
    case '?': {
      LogEntry as_sent = entry;
      as_sent.command = entry.letter == '?' ? 0 : entry.letter;
      return "?" + compact(as_sent);
    }
    default:
      return std::string(1, entry.command);
  }
}

}  // namespace kolva::sim
