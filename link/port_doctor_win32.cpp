// What Windows shows about the ports: its device list tells the USB serial
// adapters that are plugged in and those that no driver serves. Windows does
// not say which program holds a port, so a port in use stays "another program".
#include <windows.h>
// windows.h first: SetupAPI's and the configuration manager's headers need its types.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "port_doctor.h"
#include "utf16.h"

namespace kolva::doctor_detail {
namespace {

std::wstring property(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD which) {
  wchar_t buffer[512] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, which, nullptr,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                         nullptr))
    return {};
  return buffer;
}

// The device's problem code, as Device Manager shows it; 0 for none.
unsigned problem_of(const SP_DEVINFO_DATA& device) {
  ULONG status = 0;
  ULONG problem = 0;
  if (CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) != CR_SUCCESS) return 0;
  return (status & DN_HAS_PROBLEM) != 0 ? static_cast<unsigned>(problem) : 0;
}

std::vector<ListedDevice> usb_devices() {
  std::vector<ListedDevice> listed;
  const HDEVINFO devices =
      SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return listed;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i)
    listed.push_back({.hardware_id = utf8_of(property(devices, device, SPDRP_HARDWAREID)),
                      .has_service = !property(devices, device, SPDRP_SERVICE).empty(),
                      .problem = problem_of(device)});
  SetupDiDestroyDeviceInfoList(devices);
  return listed;
}

}  // namespace

void inspect_system(Diagnosis& d, const SystemView&) {
  add_listed_devices(d, usb_devices());
}

}  // namespace kolva::doctor_detail
