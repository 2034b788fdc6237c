// The advice the connection report gives on Windows: ports are opened by
// right the administrator grants, and an adapter needs its maker's driver.
#include "port_doctor.h"

namespace kolva::doctor_detail {

std::string permission_steps(const PortReport&) {
  return "ask whoever administers this computer for access to the port, and try again.";
}

std::string driver_steps(const std::string&, const std::string& windows_driver) {
  return ": install " + windows_driver + ", then plug the cable in again.";
}

}  // namespace kolva::doctor_detail
