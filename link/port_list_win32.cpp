// Serial port names on Windows: the COM numbers the cable search tries.
#include "port_list.h"
#include "serial_port.h"

namespace kolva {

inline constexpr int kHighestComPort = 100;

std::vector<std::string> cable_candidates() {
  std::vector<std::string> names;
  for (int n = kHighestComPort; n >= 1; --n) names.push_back("\\\\.\\COM" + std::to_string(n));
  return names;
}

std::vector<PortInfo> list_serial_ports() {
  std::vector<PortInfo> ports;
  for (const std::string& name : cable_candidates()) {
    if (open_serial_port(name, kLineBaud).port) ports.push_back({name, ""});
  }
  return ports;
}

}  // namespace kolva
