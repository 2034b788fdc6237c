// The advice the connection report gives on a POSIX system: the group that
// owns serial ports, and the kernel module that drives an adapter.
#include "port_doctor.h"
#include "text_escape.h"

namespace kolva::doctor_detail {

std::string permission_steps(const PortReport& first) {
  const std::string group = first.group.empty() ? "dialout" : escaped(first.group);
  std::string steps;
  if (first.listed_in_group) {
    steps = "you are in the " + group +
            " group, but this login began before you joined it: log out and back in, and "
            "try again";
  } else {
    steps = "add yourself to the " + group + " group (sudo usermod -aG " + group +
            " $USER), log out and back in, and try again";
  }
  if (first.seat_access)
    steps +=
        " (this desktop also gives the port to whoever is logged in at the machine's own "
        "screen and keyboard)";
  return steps + ".";
}

std::string driver_steps(const std::string& linux_module, const std::string& windows_driver) {
  return ", so it has no serial port: load its driver (sudo modprobe " + linux_module +
         ") or use a kernel that has it, then plug the cable in again (on Windows, install " +
         windows_driver + ").";
}

}  // namespace kolva::doctor_detail
