#pragma once
// The serial ports the system knows, for the cable search and the port listing.
#include <filesystem>
#include <string>
#include <vector>

namespace kolva {

struct PortInfo {
  std::string name;         // handed to open_serial_port unchanged
  std::string description;  // the USB product name where the system has one
};

// Every serial port the system lists, in the order the cable search tries them.
std::vector<PortInfo> list_serial_ports();

// The names the cable search probes, in order: on Windows "\\.\COM100" down to
// "\\.\COM1"; elsewhere the listed serial devices, highest number first.
std::vector<std::string> cable_candidates();

// A name for `port` that stays when the adapter is plugged in again and gets
// another number (Linux: its /dev/serial/by-id/ link), read through `root`;
// empty where the system has none.
std::string stable_port_name(const std::string& port, const std::filesystem::path& root = "/");

}  // namespace kolva
