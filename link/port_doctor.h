#pragma once
// Why the cable was or was not found: each port a search tried, explained by
// what the system shows about it (who holds it, whose group it belongs to,
// which service grabs USB serial adapters), the USB serial adapters that have
// no port, and one sentence with the most likely cause and what to do.
// The system is read through a root folder (default "/"), so that a small
// fake /sys, /dev and /proc tree can stand in for it; on Windows the
// system's device list is read instead.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comport.h"
#include "port_list.h"

namespace kolva {

enum class PortState : std::uint8_t {
  kDeviceAnswered,  // the cable and a device behind it answer
  kDeviceGarbled,   // the cable answers; something behind it replies, but garbled
  kCableAnswered,   // the cable answers; no device did, or none was asked
  kNoCable,         // it opens, and no cable answers on it
  kOpened,          // it opens; the cable was not asked
  kNotTried,        // the search ended before it
  kMissing,         // no such port
  kAccessDenied,    // the user may not open it
  kInUse,           // another program holds it
  kGrabbed,         // a service known to grab USB serial adapters holds it
  kOwnTerminal,     // a session's terminal, left alone
  kNotSerial,       // it exists but is no serial port
  kOther,           // it did not open for another reason
};

// A process that holds a port open (or its lock).
struct Holder {
  int pid = 0;
  std::string name;
};

struct PortReport {
  std::string port;  // as the search named it; a caller may add where it came from
  std::string description;
  PortState state = PortState::kNotTried;
  int system_error = 0;
  bool device_asked = false;  // kCableAnswered: whether a device was asked for, and failed
  // kAccessDenied: the device file's group, whether the user is listed in it
  // (and so only needs a new login), and whether the desktop gives the port to
  // the user at the machine's own screen (logind's "uaccess" tag).
  std::string group;
  bool listed_in_group = false;
  bool seat_access = false;
  // kInUse, kGrabbed: who holds it, where the system shows it.
  std::optional<Holder> holder;
  // The port's udev record tells ModemManager to leave it alone (the rule
  // this program's package installs says so for programming cables).
  bool modem_manager_ignores = false;
};

// A USB serial adapter that the system shows without a serial port.
struct UsbAdapter {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string chip;        // "CH340", "CP210x", "FTDI", "PL2303"
  std::string grabbed_by;  // a service that took its interface, empty when none
  // The udev rule file that hands adapters with these ids to brltty, empty
  // when none does.
  std::string brltty_rule;
  // Windows: the device's problem code in the device list (CM_PROB_*), 0
  // when it shows none.
  unsigned problem = 0;
};

// Windows's device list reports a device it disabled with this problem code.
inline constexpr unsigned kProblemDisabled = 22;  // CM_PROB_DISABLED

// A USB device as Windows's device list shows it.
struct ListedDevice {
  std::string hardware_id;   // "USB\VID_1A86&PID_7523&REV_0254"
  bool has_service = false;  // a driver's service runs it
  unsigned problem = 0;      // its problem code, 0 for none
};

struct Diagnosis {
  std::vector<PortReport> ports;
  std::vector<UsbAdapter> adapters_without_port;
  // Some USB serial adapter is there: a known chip, or a USB serial port.
  bool usb_adapter_present = false;
  // The ports are the ones the user granted a browser page: the system's
  // others are not seen, and a port is granted again in the page's chooser.
  bool granted_ports_only = false;

  // The ports found in `state`, in the order searched.
  std::vector<const PortReport*> ports_in(PortState state) const;
};

// Where the system is read, and who is asking.
struct SystemView {
  std::filesystem::path root = "/";
  // Our own process: its open descriptors are no one else's hold.
  int self_pid = 0;  // 0: this process
  // The user's name and the groups this login has; nothing: this process's.
  std::optional<std::string> user;
  std::optional<std::vector<unsigned>> login_groups;
};

// The chip family of a USB serial adapter by its vendor and product ids;
// nothing for an id that is no known adapter.
std::optional<std::string> usb_serial_chip(std::uint16_t vendor, std::uint16_t product);

// The kernel module that drives a USB serial adapter's chip family
// ("ch341"); nothing for an id that is no known adapter.
std::optional<std::string> usb_serial_module(std::uint16_t vendor, std::uint16_t product);

// The USB ids of the adapters programming cables are built on (product 0:
// every product of the vendor), for a chooser that offers only those.
struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};
std::vector<UsbId> usb_serial_ids();

// Asks the device behind the current port as an identification does (the
// presence check, then its code and firmware version), and tells how it
// replied: a caller fills PortProbe::device with it.
DeviceReply ask_device(Comport& com);

// Explains each probe (in order), with the descriptions the port list gave.
Diagnosis diagnose(std::span<const PortProbe> probes, std::span<const PortInfo> listed,
                   const SystemView& system = {});

// "permission denied: ..." and the like: what the report says of one port.
std::string describe(const PortReport& port);
// "1a86:7523 CH340 USB serial adapter: no serial port (no driver serves it)".
std::string describe(const UsbAdapter& adapter);
// The most likely cause and what to do, as one sentence.
std::string advice(const Diagnosis& diagnosis);
// The sentence for a device on `port` whose replies are garbled.
std::string garbled_device_advice(const std::string& port);
// A line per port and per adapter without a port ("No serial ports." when
// there is neither).
std::string port_lines(const Diagnosis& diagnosis);
// Those lines, then the advice.
std::string report_text(const Diagnosis& diagnosis);
// Whether a cable and a device answered on some port.
bool connection_works(const Diagnosis& diagnosis);
// "device_answered", "permission_denied", ...: for machine-readable output.
std::string state_name(PortState state);

// What the platform adds to the report (port_doctor_posix / _win32).
namespace doctor_detail {
// Fills in each failed port's particulars and the adapters without a port.
void inspect_system(Diagnosis& diagnosis, const SystemView& system);
// The known adapters among the devices Windows lists, and those of them
// that have no serial port (no driver's service, or a problem code).
void add_listed_devices(Diagnosis& diagnosis, std::span<const ListedDevice> devices);
// What this system's user does to get the right to open the port `first`
// names (the sentence's end, after "You lack permission to open ...: ").
std::string permission_steps(const PortReport& first);
// What this system's user does about an adapter no driver serves (the
// sentence's end, after "... is plugged in, but no driver serves it"); the
// driver by its Linux module and by its Windows package.
std::string driver_steps(const std::string& linux_module, const std::string& windows_driver);
}  // namespace doctor_detail

}  // namespace kolva
