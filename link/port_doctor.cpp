// The connection report: the ports' states from the search, what they mean,
// and the one sentence that says what to do. The platform files add what
// the system shows about each port.
#include "port_doctor.h"

#include <algorithm>

#include "system_error.h"
#include "text_escape.h"

namespace kolva {
namespace {

// One row of kChips: the ids that select it and the words that reports and advice use for it. The
// text members point to string literals, so pointers to them stay valid for the whole run.
struct ChipFamily {
  std::uint16_t vendor;
  std::uint16_t product;  // 0: every product of the vendor
  const char* chip;
  const char* linux_module;
  const char* windows_driver;
};

// The adapters that programming cables are built on.
constexpr ChipFamily kChips[] = {
    {0x1a86, 0x7523, "CH340", "ch341", "the CH340 driver from WCH (CH341SER)"},
    {0x1a86, 0x7522, "CH340", "ch341", "the CH340 driver from WCH (CH341SER)"},
    {0x1a86, 0x5523, "CH341", "ch341", "the CH341 driver from WCH (CH341SER)"},
    {0x10c4, 0xea60, "CP210x", "cp210x", "the CP210x VCP driver from Silicon Labs"},
    {0x10c4, 0xea70, "CP210x", "cp210x", "the CP210x VCP driver from Silicon Labs"},
    {0x10c4, 0xea71, "CP210x", "cp210x", "the CP210x VCP driver from Silicon Labs"},
    {0x0403, 0, "FTDI", "ftdi_sio", "the VCP driver from FTDI"},
    {0x067b, 0, "PL2303", "pl2303", "the PL2303 driver from Prolific"},
};

// The first matching row wins, so a row with product 0 would hide any later row of the same
// vendor. 0x0403 with product 0x6001 matches the FTDI row through its 0; 0x1a86 with 0x1234
// matches nothing and gives nullptr.
const ChipFamily* chip_family(std::uint16_t vendor, std::uint16_t product) {
  for (const ChipFamily& c : kChips)
    if (c.vendor == vendor && (c.product == 0 || c.product == product)) return &c;
  return nullptr;
}

// Services that open or claim USB serial adapters on their own, and how to stop them.
struct GrabbingService {
  // Compared whole and case-sensitively with the process name, so it must be spelled exactly as
  // the system reports it.
  const char* name;
  // A noun phrase, set after a comma behind the service's name in descriptions and advice.
  const char* what;
  // Carries its own backticks, because it is placed straight after "stop it with ".
  const char* stop;
};
constexpr GrabbingService kGrabbers[] = {
    {"ModemManager", "a modem service that probes new serial ports",
     "`sudo systemctl disable --now ModemManager`"},
    {"brltty", "a braille display service that claims CH340 and other adapters",
     "`sudo systemctl mask --now brltty-udev.service brltty.service` (or remove it: "
     "`sudo apt remove brltty`)"},
    {"gpsd", "a GPS service that opens serial ports",
     "`sudo systemctl disable --now gpsd.socket gpsd.service`"},
};

// Gives nullptr for an empty or unlisted name, so callers can use the result both as a test and as
// the source of the wording.
const GrabbingService* grabber(const std::string& name) {
  for (const GrabbingService& g : kGrabbers)
    if (name == g.name) return &g;
  return nullptr;
}

// Works in two stages: the probe's outcome settles the state unless the open failed, and then the
// failure does. kGrabbed never comes from here, since it depends on who holds the port; diagnose
// sets it later.
PortState state_of(const PortProbe& probe) {
  switch (probe.outcome) {
    case ProbeOutcome::kCableAnswered:
      // An empty optional equals no DeviceReply, so a device that was not asked and one that
      // stayed silent both end as kCableAnswered. PortReport::device_asked keeps the two apart.
      if (probe.device == DeviceReply::kAnswered) return PortState::kDeviceAnswered;
      if (probe.device == DeviceReply::kGarbled) return PortState::kDeviceGarbled;
      return PortState::kCableAnswered;
    case ProbeOutcome::kNoCable:
      return PortState::kNoCable;
    case ProbeOutcome::kOpened:
      return PortState::kOpened;
    case ProbeOutcome::kNotTried:
      return PortState::kNotTried;
    case ProbeOutcome::kOpenFailed:
      break;
  }
  switch (probe.failure) {
    case OpenFailure::kMissing:
      return PortState::kMissing;
    case OpenFailure::kInUse:
      return PortState::kInUse;
    case OpenFailure::kAccessDenied:
      return PortState::kAccessDenied;
    case OpenFailure::kNotSerial:
      return PortState::kNotSerial;
    case OpenFailure::kOwnTerminal:
      return PortState::kOwnTerminal;
    case OpenFailure::kOther:
      break;
  }
  return PortState::kOther;
}

// Fills the four digits from the right, keeping leading zeros as USB ids are usually written:
// 0x0403 yields 3, 0, 4, 0 from the low end and so "0403".
std::string hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(4, '0');
  for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
  return text;
}

// Names from the system (ports, processes, groups, drivers) go into the
// report's sentences escaped: any user may name a process as they like.
std::string name_of(const PortReport& p) {
  return escaped(p.port);
}

std::string holder_text(const Holder& h) {
  return escaped(h.name) + " (PID " + std::to_string(h.pid) + ")";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// Lists the denied ports together but takes the steps from the first one, whose group they name.
// The list must not be empty, because front() is called on it.
std::string permission_advice(const std::vector<const PortReport*>& denied) {
  std::vector<std::string> names;
  for (const PortReport* p : denied) names.push_back(name_of(*p));
  return "You lack permission to open " + joined(names) + ": " +
         doctor_detail::permission_steps(*denied.front());
}

// Tests the causes from the most specific to the least: a brltty udev rule, a known service, some
// other program, a disabled device, another Windows problem code, and last a missing driver. The
// order matters, since an adapter may carry several of these marks and the first one found decides
// the advice.
std::string driver_advice(const UsbAdapter& a) {
  const ChipFamily* family = chip_family(a.vendor, a.product);
  const std::string adapter =
      "A " + a.chip + " USB serial adapter (" + hex4(a.vendor) + ":" + hex4(a.product) + ")";
  if (!a.brltty_rule.empty()) {
    const std::string rule = escaped(a.brltty_rule);
    return adapter +
           " is plugged in, but brltty, a braille display service, claims adapters with these "
           "ids through its udev rule " +
           rule +
           ", so the port vanishes as soon as it appears: remove brltty (`sudo apt remove "
           "brltty`) or mask its rule (`sudo ln -s /dev/null /etc/udev/rules.d/" +
           rule + "`), then plug the cable in again.";
  }
  if (const GrabbingService* g = grabber(a.grabbed_by))
    return adapter + " is plugged in, but " + g->name + ", " + g->what +
           ", took it: stop it with " + g->stop + ", then plug the cable in again.";
  if (!a.grabbed_by.empty())
    return adapter + " is plugged in, but " + escaped(a.grabbed_by) +
           " took it over: close that program, then plug the cable in again.";
  // Has to precede the general test for a nonzero code, which would otherwise advise installing a
  // driver for a device that merely needs enabling.
  if (a.problem == kProblemDisabled)
    return adapter +
           " is plugged in, but it is disabled in Device Manager: enable it there, then "
           "try again.";
  if (a.problem != 0)
    return adapter + " is plugged in, but Windows lists it with problem code " +
           std::to_string(a.problem) + ", so it has no serial port: install " +
           (family ? family->windows_driver : "the adapter maker's driver") +
           ", then plug the cable in again.";
  // The sentence is left open here because driver_steps supplies its own punctuation, a comma on
  // POSIX and a colon on Windows. An adapter outside kChips falls back to the generic usbserial
  // module and an unnamed maker's driver.
  return adapter + " is plugged in, but no driver serves it" +
         doctor_detail::driver_steps(
             family ? family->linux_module : "usbserial",
             family ? family->windows_driver : "the adapter maker's driver");
}

}  // namespace

// The pointers lead into this Diagnosis's own ports, in their stored order. They are good only
// while the Diagnosis lives and its ports vector is not changed.
std::vector<const PortReport*> Diagnosis::ports_in(PortState state) const {
  std::vector<const PortReport*> found;
  for (const PortReport& p : ports)
    if (p.state == state) found.push_back(&p);
  return found;
}

// Runs the device check and then three parameter reads, dropping the values: what counts is
// whether the replies come and are sound. The last outcome reached decides the result, so a check
// that succeeds followed by a garbled device code gives kGarbled without the firmware reads being
// sent.
DeviceReply ask_device(Comport& com) {
  Outcome outcome = com.com_check_device_checked();
  for (const std::uint8_t param : {PARAM_DEVICE_CODE, PARAM_FW_MAJOR, PARAM_FW_MINOR}) {
    // Tested before each read, so a failed check sends no reads at all. A failure of the last read
    // leaves the loop normally and is still seen by the switch below.
    if (outcome != Outcome::kDone) break;
    outcome = com.com_read_param_checked(param).outcome;
  }
  switch (outcome) {
    case Outcome::kDone:
      return DeviceReply::kAnswered;
    case Outcome::kGarbled:
      return DeviceReply::kGarbled;
    // Takes in kRefused, kNoAnswer, kPortGone and kCancelled, so a stop request during the
    // questions also comes out as kSilent.
    default:
      return DeviceReply::kSilent;
  }
}

std::optional<std::string> usb_serial_chip(std::uint16_t vendor, std::uint16_t product) {
  if (const ChipFamily* family = chip_family(vendor, product)) return family->chip;
  return std::nullopt;
}

std::optional<std::string> usb_serial_module(std::uint16_t vendor, std::uint16_t product) {
  if (const ChipFamily* family = chip_family(vendor, product)) return family->linux_module;
  return std::nullopt;
}

// Passes the table's product 0 through unchanged, so whoever matches against this list must read
// {0x0403, 0} as the whole vendor, as chip_family does.
std::vector<UsbId> usb_serial_ids() {
  std::vector<UsbId> ids;
  for (const ChipFamily& c : kChips) ids.push_back({c.vendor, c.product});
  return ids;
}

// Builds one report per probe in search order, lets the platform code add what the system shows,
// and then refines the states. Later steps depend on that order, as the last loop reads holders
// that the first does not set.
Diagnosis diagnose(std::span<const PortProbe> probes, std::span<const PortInfo> listed,
                   const SystemView& system) {
  Diagnosis d;
  for (const PortProbe& probe : probes) {
    PortReport report{.port = probe.port, .state = state_of(probe)};
    // Copied for failed opens alone, because PortProbe gives the number no meaning for other
    // outcomes.
    if (probe.outcome == ProbeOutcome::kOpenFailed) report.system_error = probe.system_error;
    report.device_asked = probe.device.has_value();
    // Ports are paired by exact name. One that was probed but is not listed, such as a name typed
    // by the user, still gets its report, just without a description from the list.
    const auto info = std::find_if(listed.begin(), listed.end(),
                                   [&](const PortInfo& p) { return p.name == probe.port; });
    if (info != listed.end()) report.description = info->description;
    d.ports.push_back(std::move(report));
  }
  // Needs the ports already in place, and must come before the loop below, which looks at each
  // port's holder.
  doctor_detail::inspect_system(d, system);
  // A port held by a known grabbing service is that service's doing.
  for (PortReport& p : d.ports)
    if (p.state == PortState::kInUse && p.holder && grabber(p.holder->name))
      p.state = PortState::kGrabbed;
  return d;
}

// Gives a phrase without a final period, since port_lines puts it after the port's name and a
// colon.
std::string describe(const PortReport& port) {
  switch (port.state) {
    case PortState::kDeviceAnswered:
      return "the cable and a device answer here";
    case PortState::kDeviceGarbled:
      return "the cable answers here; something behind it replies, but garbled";
    case PortState::kCableAnswered:
      return port.device_asked ? "the cable answers here, but no device does"
                               : "the cable answers here";
    case PortState::kNoCable:
      return "opens fine; no cable answers on it";
    case PortState::kOpened:
      return "opens fine";
    case PortState::kNotTried:
      return "not tried: the search ended before it";
    case PortState::kMissing:
      return "no such port";
    case PortState::kAccessDenied: {
      std::string text = "permission denied";
      // With no known group the text stays a bare "permission denied". With group dialout and no
      // membership it becomes "permission denied (group dialout, which you are not in)".
      if (!port.group.empty())
        text += port.listed_in_group
                    ? " (group " + escaped(port.group) + ": you joined it after this login began)"
                    : " (group " + escaped(port.group) + ", which you are not in)";
      if (port.seat_access) text += "; the desktop gives it to the user at the machine's screen";
      return text;
    }
    case PortState::kInUse:
      return "in use by " + (port.holder ? holder_text(*port.holder) : "another program");
    case PortState::kGrabbed: {
      // Copes with a missing holder or a name outside kGrabbers, so a report put together
      // elsewhere can still be described.
      const GrabbingService* g = port.holder ? grabber(port.holder->name) : nullptr;
      return "held by " + (port.holder ? holder_text(*port.holder) : "a service") +
             (g ? std::string(", ") + g->what : "");
    }
    case PortState::kOwnTerminal:
      return "a terminal that a session is using; left alone";
    case PortState::kNotSerial:
      return "not a serial port" + system_reason(port.system_error);
    case PortState::kOther:
      break;
  }
  return "does not open" + system_reason(port.system_error);
}

// Checks the causes in the same order as driver_advice, so that an adapter's line and the advice
// below it blame the same thing. A new cause belongs in both places. An unserved CH340 reads
// "1a86:7523 CH340 USB serial adapter: no serial port (no driver serves it)".
std::string describe(const UsbAdapter& adapter) {
  const std::string why = [&]() -> std::string {
    if (!adapter.brltty_rule.empty())
      return "taken by brltty through its udev rule " + escaped(adapter.brltty_rule);
    if (!adapter.grabbed_by.empty()) return "taken by " + escaped(adapter.grabbed_by);
    if (adapter.problem == kProblemDisabled) return "disabled in Device Manager";
    if (adapter.problem != 0)
      return "Windows lists it with problem code " + std::to_string(adapter.problem);
    return "no driver serves it";
  }();
  return hex4(adapter.vendor) + ":" + hex4(adapter.product) + " " + adapter.chip +
         " USB serial adapter: no serial port (" + why + ")";
}

// An answering cable alone is not enough: if the device was not asked, or was silent or garbled,
// the result is false.
bool connection_works(const Diagnosis& diagnosis) {
  return !diagnosis.ports_in(PortState::kDeviceAnswered).empty();
}

// Expects the raw port name and escapes it itself, which is why advice hands over the port member
// and not name_of.
std::string garbled_device_advice(const std::string& port) {
  return "The cable on " + escaped(port) +
         " answers, and something behind it replies, but garbled: check that the controller is "
         "firmly connected and powered, and try again.";
}

// Picks a single sentence by trying the findings in order of rank, and the first that applies
// wins. A working connection comes first, so one port with an answering device hides a permission
// problem on another. Moving a block changes which problem the user is told to solve first.
std::string advice(const Diagnosis& d) {
  if (const auto ok = d.ports_in(PortState::kDeviceAnswered); !ok.empty())
    return "The cable on " + name_of(*ok.front()) + " and the device behind it answer: the " +
           "connection works.";
  if (const auto garbled = d.ports_in(PortState::kDeviceGarbled); !garbled.empty())
    return garbled_device_advice(garbled.front()->port);
  if (const auto cable = d.ports_in(PortState::kCableAnswered); !cable.empty()) {
    // Without a question to the device, nothing can be said about it, so the sentence stops at the
    // cable.
    if (!cable.front()->device_asked)
      return "The cable answers on " + name_of(*cable.front()) + ".";
    return "The cable on " + name_of(*cable.front()) +
           " answers, but no device does: connect the controller to the cable, power it, and "
           "try again.";
  }
  if (const auto grabbed = d.ports_in(PortState::kGrabbed); !grabbed.empty()) {
    const PortReport& p = *grabbed.front();
    // Relies on the rule diagnose keeps when it sets kGrabbed: the holder is present and its name
    // is in kGrabbers. Both are dereferenced below, so code that sets this state must keep to it.
    const GrabbingService* g = grabber(p.holder->name);
    const std::string held = name_of(p) + " is held by " + holder_text(*p.holder) + ", " + g->what;
    // ModemManager probes every new port for a while, unless a udev rule
    // marks the port as none of its business.
    if (std::string(g->name) == "ModemManager" && p.modem_manager_ignores)
      return held +
             ", although the port's udev record tells it to leave the port alone: stop it with " +
             g->stop + ", then try again.";
    // The text goes on from the service's own phrase, "probes new serial ports", so the wording of
    // that kGrabbers entry and this sentence have to be changed together.
    if (std::string(g->name) == "ModemManager")
      return held +
             ", in the first seconds after they appear: try again in a moment, and to keep it off "
             "programming cables for good, install the udev rule of the Kolva Prog Tool package "
             "(70-kolva-prog.rules), which tells ModemManager to leave them alone, and plug the "
             "cable in again, or stop it with " +
             g->stop + ".";
    return held + ": stop it with " + g->stop + ", then try again.";
  }
  // An adapter taken by a program ranks above busy or denied ports. Adapters that lack a port for
  // another reason wait until those have been dealt with.
  for (const UsbAdapter& a : d.adapters_without_port)
    if (!a.grabbed_by.empty()) return driver_advice(a);
  if (const auto busy = d.ports_in(PortState::kInUse); !busy.empty()) {
    const PortReport& p = *busy.front();
    // Naming the program and its PID needs a known holder; otherwise the sentence below can only
    // suggest where to look.
    if (p.holder)
      return name_of(p) + " is in use by " + holder_text(*p.holder) +
             ": close that program (or stop it with `kill " + std::to_string(p.holder->pid) +
             "`), and try again.";
    return name_of(p) +
           " is in use by another program (perhaps the Kolva Prog Tool window): close it and try "
           "again.";
  }
  if (const auto denied = d.ports_in(PortState::kAccessDenied); !denied.empty())
    return permission_advice(denied);
  // No adapter left at this point has grabbed_by set, as the loop above would have returned, so
  // the advice concerns a brltty rule, a Windows problem code or a missing driver.
  if (!d.adapters_without_port.empty()) return driver_advice(d.adapters_without_port.front());

  // With a single port, often one the user named, the advice can speak of that port and its state.
  // With several, these states are summed up in the closing sentence.
  if (d.ports.size() == 1) {
    const PortReport& p = d.ports.front();
    switch (p.state) {
      case PortState::kMissing:
        return "There is no serial port " + name_of(p) +
               ": plug the cable in, or see `kolva-cli ports` for the ports there are.";
      case PortState::kOwnTerminal:
        return name_of(p) +
               " is a terminal that a session is using (perhaps your own), not the cable, so it "
               "was left alone: see `kolva-cli ports` for the serial ports there are.";
      case PortState::kNotSerial:
      case PortState::kOther:
        return name_of(p) + " cannot be opened as a serial port" + system_reason(p.system_error) +
               ": see `kolva-cli ports` for the ports there are.";
      case PortState::kNoCable:
        return "No cable answered on " + name_of(p) +
               ", the only port searched: plug the cable in and try again.";
      default:
        break;
    }
  }
  // Starts with a comma so that it fits before the colon of either closing sentence: "No cable
  // answered on any of the 3 serial ports, and no USB serial adapter is plugged in: plug the cable
  // in and try again."
  const std::string no_adapter = d.usb_adapter_present ? ""
                                                       : ", and no USB serial adapter is "
                                                         "plugged in";
  if (d.ports.empty())
    return "No serial port was found" + no_adapter + ": plug the cable in and try again.";
  return "No cable answered on any of the " + std::to_string(d.ports.size()) + " serial ports" +
         no_adapter + ": plug the cable in and try again.";
}

// Writes a line per port and then one per adapter without a port, each ended by a newline. "No
// serial ports." appears when both lists are empty, so the text is never empty.
std::string port_lines(const Diagnosis& d) {
  std::string text;
  for (const PortReport& p : d.ports)
    text += name_of(p) + (p.description.empty() ? "" : " (" + escaped(p.description) + ")") + ": " +
            describe(p) + "\n";
  for (const UsbAdapter& a : d.adapters_without_port) text += describe(a) + "\n";
  if (d.ports.empty() && d.adapters_without_port.empty()) text += "No serial ports.\n";
  return text;
}

std::string report_text(const Diagnosis& d) {
  return port_lines(d) + advice(d) + "\n";
}

// Gives fixed identifiers, not sentences for the user. Some differ from the enumerator, such as
// "permission_denied" for kAccessDenied, so they cannot be derived from the enum's spelling.
std::string state_name(PortState state) {
  switch (state) {
    case PortState::kDeviceAnswered:
      return "device_answered";
    case PortState::kDeviceGarbled:
      return "device_garbled";
    case PortState::kCableAnswered:
      return "cable_answered";
    case PortState::kNoCable:
      return "no_cable";
    case PortState::kOpened:
      return "opened";
    case PortState::kNotTried:
      return "not_tried";
    case PortState::kMissing:
      return "missing";
    case PortState::kAccessDenied:
      return "permission_denied";
    case PortState::kInUse:
      return "in_use";
    case PortState::kGrabbed:
      return "grabbed_by_service";
    case PortState::kOwnTerminal:
      return "session_terminal";
    case PortState::kNotSerial:
      return "not_serial";
    case PortState::kOther:
      break;
  }
  return "does_not_open";
}

}  // namespace kolva
