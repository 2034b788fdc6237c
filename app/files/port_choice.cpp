/*
 * Settles which port to use: the recorded name is tried first, and the search runs only when there
 * is none or it gives way. Trying and searching are the caller's functions; the code here judges
 * their results. A failed name can also be turned into a sentence of advice.
 */
#include "port_choice.h"

#include "port_config.h"
#include "port_doctor.h"

namespace kolva {
namespace {

// Names of ports that stay when the adapter is plugged in again.
constexpr std::string_view kLastingNamePrefix = "/dev/serial/";

bool serves(const PortProbe& probe) {
  return probe.outcome == ProbeOutcome::kOpened || probe.outcome == ProbeOutcome::kCableAnswered;
}

}  // namespace

std::optional<std::string> recorded_port(const IniText& ini) {
  std::string port = ini.value(kIniSection, kIniPortKey, kNoPortRecorded);
  if (port.empty() || port == kNoPortRecorded) return std::nullopt;
  return port;
}

// A missing /dev/serial/by-id/x leads to the search; a missing /dev/ttyUSB0, or a lasting name
// that fails for another reason, does not.
bool search_instead(const PortProbe& tried) {
  return tried.port.starts_with(kLastingNamePrefix) && tried.outcome == ProbeOutcome::kOpenFailed &&
         tried.failure == OpenFailure::kMissing;
}

PortChoice choose_port(const std::optional<std::string>& recorded, const PortAttempts& attempts) {
  PortChoice choice;
  if (recorded) {
    const PortProbe tried = attempts.try_port(*recorded);
    if (serves(tried)) {
      choice.port = *recorded;
      return choice;
    }
    choice.recorded_failed = tried;
    if (!search_instead(tried)) return choice;
  }
  choice.searched = true;
  choice.port = attempts.search();
  return choice;
}

std::string named_port_advice(const PortProbe& failed, const std::string& origin,
                              std::span<const PortInfo> listed,
                              const std::filesystem::path& system_root) {
  Diagnosis d = diagnose(std::span(&failed, 1), listed, {.root = system_root});
  // Added after the diagnosis, which needs the bare port name.
  d.ports.front().port = failed.port + " (" + origin + ")";
  return advice(d);
}

}  // namespace kolva
