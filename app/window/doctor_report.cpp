/*
 * Turns a finished Diagnosis into the text of the connection report: a line for each port, a line
 * for each USB adapter that got no port, then the closing advice. Words carries the language and
 * fetches sentences from the catalogue by id; its describe overloads word one port or adapter at a
 * time, while its advice weighs the whole diagnosis and returns at the first cause that applies.
 * No state is kept between calls. Wording that depends on the platform comes from
 * permission_advice and driver_advice, which may use the windows_driver defined here.
 */
#include "doctor_report.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "system_error.h"
#include "text_escape.h"

namespace kolva {
namespace {

using doctor_words_detail::driver_advice;
using doctor_words_detail::permission_advice;
using doctor_words_detail::windows_driver;

// The name is compared with a process name; the other two are catalogue ids, worded only once the
// language is known.
struct Service {
  std::string_view name;
  TextId what;
  TextId stop;
};

// The services that open or claim USB serial adapters on their own.
const Service* service(const std::string& name) {
  // Static, so the pointer handed out stays valid after the call.
  static const Service kServices[] = {
      {"ModemManager", "doctor_what_modemmanager", "doctor_stop_modemmanager"},
      {"brltty", "doctor_what_brltty", "doctor_stop_brltty"},
      {"gpsd", "doctor_what_gpsd", "doctor_stop_gpsd"},
  };
  for (const Service& s : kServices)
    if (s.name == name) return &s;
  // The match is exact, and null means a program with no sentences of its own, or an empty name.
  return nullptr;
}

// Four lowercase hex digits with leading zeros, as USB ids are usually written: 0x0403 gives
// "0403".
std::string hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(4, '0');
  // Fills from the right, the low four bits first: for 0x1a86 it writes 6, 8, a, 1. The shift
  // yields an int, hence the cast back.
  for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
  return text;
}

// Binds the language once, so that a sentence is asked for as w(id, {values}).
class Words {
 public:
  explicit Words(Language language) : language_(language) {}

  // The values are views, so a string built inside the call's braces is fine: it lives until the
  // whole expression ends.
  std::string operator()(TextId id, std::initializer_list<std::string_view> values = {}) const {
    return filled(id, language_, values);
  }

  // Names from the system (ports, processes, groups, drivers) go into the
  // sentences escaped: any user may name a process as they like.
  std::string holder(const Holder& h) const {
    return (*this)("doctor_holder", {escaped(h.name), std::to_string(h.pid)});
  }

  // States with a cause of their own return from the switch; kOther leaves it for the general
  // sentence at the end, which adds the system's reason.
  std::string describe(const PortReport& port) const {
    const auto& w = *this;
    switch (port.state) {
      case PortState::kDeviceAnswered:
        return w("doctor_device_answered");
      case PortState::kDeviceGarbled:
        return w("doctor_device_garbled");
      case PortState::kCableAnswered:
        return w(port.device_asked ? TextId("doctor_cable_no_device")
                                   : TextId("doctor_cable_answered"));
      case PortState::kNoCable:
        return w("doctor_no_cable");
      case PortState::kOpened:
        return w("doctor_opened");
      case PortState::kNotTried:
        return w("doctor_not_tried");
      case PortState::kMissing:
        return w("doctor_missing");
      case PortState::kAccessDenied: {
        // Built up in pieces: the refusal, then the group if one is known, then the seat note. A
        // user already listed in the group is told to log in again, since a new membership takes
        // effect only at login.
        std::string text = w("doctor_denied");
        if (!port.group.empty())
          text += w(port.listed_in_group ? TextId("doctor_denied_relogin")
                                         : TextId("doctor_denied_group"),
                    {escaped(port.group)});
        if (port.seat_access) text += w("doctor_denied_seat");
        return text;
      }
      case PortState::kInUse:
        return w("doctor_in_use",
                 {port.holder ? holder(*port.holder) : w("doctor_another_program")});
      case PortState::kGrabbed: {
        // Looked up by the raw name, before escaping. With no holder, or one not in the table, the
        // explaining clause and its comma are left out.
        const Service* s = port.holder ? service(port.holder->name) : nullptr;
        return w("doctor_held", {port.holder ? holder(*port.holder) : w("doctor_a_service")}) +
               (s ? ", " + w(s->what) : "");
      }
      case PortState::kOwnTerminal:
        return w("doctor_own_terminal");
      case PortState::kNotSerial:
        return w("doctor_not_serial") + system_reason(port.system_error);
      case PortState::kOther:
        break;
    }
    return w("doctor_does_not_open") + system_reason(port.system_error);
  }

  std::string describe(const UsbAdapter& a) const {
    const auto& w = *this;
    // The first cause that applies is the one named; a missing driver is what remains when there
    // is no rule, no holder and a problem code of 0.
    const std::string why = [&] {
      if (!a.brltty_rule.empty()) return w("doctor_taken_by_rule", {escaped(a.brltty_rule)});
      if (!a.grabbed_by.empty()) return w("doctor_taken_by", {escaped(a.grabbed_by)});
      if (a.problem == kProblemDisabled) return w("doctor_disabled_line");
      if (a.problem != 0) return w("doctor_problem_line", {std::to_string(a.problem)});
      return w("doctor_no_driver");
    }();
    return w("doctor_adapter_line", {hex4(a.vendor), hex4(a.product), a.chip, why});
  }

  std::string adapter_advice(const UsbAdapter& a) const {
    const auto& w = *this;
    const std::string adapter = w("doctor_adapter", {a.chip, hex4(a.vendor), hex4(a.product)});
    // A rule is named ahead of the rest, as in the adapter's line above the advice, so that the
    // two agree.
    if (!a.brltty_rule.empty())
      return w("doctor_adapter_brltty", {adapter, escaped(a.brltty_rule)});
    if (a.problem == kProblemDisabled) return w("doctor_adapter_disabled", {adapter});
    if (a.problem != 0)
      return w("doctor_adapter_problem",
               {adapter, std::to_string(a.problem), windows_driver(a, language_)});
    if (const Service* s = service(a.grabbed_by))
      return (*this)("doctor_adapter_grabbed",
                     {adapter, s->name, (*this)(s->what), (*this)(s->stop)});
    if (!a.grabbed_by.empty())
      return (*this)("doctor_adapter_taken", {adapter, escaped(a.grabbed_by)});
    // No rule, problem code or holder is left to blame, so the platform's driver advice applies.
    return driver_advice(adapter, a, language_);
  }

  std::string advice(const Diagnosis& d) const;

 private:
  Language language_;
};

// The same order of causes as the command line's advice.
std::string Words::advice(const Diagnosis& d) const {
  const auto& w = *this;
  // One port where the device answered settles the matter, whatever the others show: with one port
  // denied and another answering, only the answering one is named.
  if (const auto ok = d.ports_in(PortState::kDeviceAnswered); !ok.empty())
    return w("doctor_works", {escaped(ok.front()->port)});
  if (const auto garbled = d.ports_in(PortState::kDeviceGarbled); !garbled.empty())
    return w("doctor_garbled", {escaped(garbled.front()->port)});
  if (const auto cable = d.ports_in(PortState::kCableAnswered); !cable.empty()) {
    // If the device was never asked, its silence proves nothing, so only the cable is reported.
    if (!cable.front()->device_asked)
      return w("doctor_cable_answers", {escaped(cable.front()->port)});
    return w("doctor_connect_device", {escaped(cable.front()->port)});
  }
  if (const auto grabbed = d.ports_in(PortState::kGrabbed); !grabbed.empty()) {
    const PortReport& p = *grabbed.front();
    const Service* s = service(p.holder->name);
    // ModemManager probes every new port for a while, unless a udev rule
    // marks the port as none of its business.
    const TextId sentence = s->name != "ModemManager" ? TextId("doctor_stop_grabber")
                            : p.modem_manager_ignores ? TextId("doctor_modemmanager_ignores")
                                                      : TextId("doctor_modemmanager_probing");
    return w(sentence, {escaped(p.port), holder(*p.holder), w(s->what), w(s->stop)});
  }
  // An adapter that something has taken comes before busy and denied ports; adapters without a
  // port for other reasons wait until after them.
  for (const UsbAdapter& a : d.adapters_without_port)
    if (!a.grabbed_by.empty()) return adapter_advice(a);
  if (const auto busy = d.ports_in(PortState::kInUse); !busy.empty()) {
    const PortReport& p = *busy.front();
    if (p.holder)
      return w("doctor_close_holder",
               {escaped(p.port), holder(*p.holder), std::to_string(p.holder->pid)});
    return w("doctor_close_other", {escaped(p.port)});
  }
  if (const auto denied = d.ports_in(PortState::kAccessDenied); !denied.empty()) {
    std::string names;
    // Names every denied port, as in "COM3, COM4", though the permission advice that follows is
    // drawn from the first one alone.
    for (const PortReport* p : denied) names += (names.empty() ? "" : ", ") + escaped(p->port);
    return w("doctor_no_permission", {names}) + permission_advice(*denied.front(), language_);
  }
  if (!d.adapters_without_port.empty()) return adapter_advice(d.adapters_without_port.front());

  // With a single port the advice can speak of that port itself. States such as kOpened and
  // kNotTried take the default and get the general ending below.
  if (d.ports.size() == 1) {
    const PortReport& p = d.ports.front();
    switch (p.state) {
      case PortState::kMissing:
        if (d.granted_ports_only)
          return w("doctor_no_such_port_granted", {escaped(p.port), w("web_choose_port")});
        return w("doctor_no_such_port", {escaped(p.port)});
      case PortState::kOwnTerminal:
        return w("doctor_terminal_left", {escaped(p.port)});
      case PortState::kNotSerial:
      case PortState::kOther:
        if (d.granted_ports_only)
          return w("doctor_cannot_open_granted",
                   {escaped(p.port), system_reason(p.system_error), w("web_choose_port")});
        return w("doctor_cannot_open", {escaped(p.port), system_reason(p.system_error)});
      case PortState::kNoCable:
        return w("doctor_only_port", {escaped(p.port)});
      default:
        break;
    }
  }
  // Handed on as a value inside the closing sentence; an empty string adds nothing when an adapter
  // is present.
  const std::string no_adapter = d.usb_adapter_present ? "" : w("doctor_no_adapter");
  if (d.ports.empty()) return w("doctor_no_port_found", {no_adapter});
  return w("doctor_none_answered", {std::to_string(d.ports.size()), no_adapter});
}

}  // namespace

namespace doctor_words_detail {

// An adapter whose chip is not recognised gives an empty optional, which equals none of the names
// and so ends at the general driver text.
std::string windows_driver(const UsbAdapter& a, Language language) {
  const std::optional<std::string> chip = usb_serial_chip(a.vendor, a.product);
  const TextId driver = [&]() -> TextId {
    if (chip == "CH340") return "doctor_driver_ch340";
    if (chip == "CH341") return "doctor_driver_ch341";
    if (chip == "CP210x") return "doctor_driver_cp210x";
    if (chip == "FTDI") return "doctor_driver_ftdi";
    if (chip == "PL2303") return "doctor_driver_pl2303";
    return "doctor_driver_other";
  }();
  return text(driver, language);
}

}  // namespace doctor_words_detail

std::string doctor_report(const Diagnosis& d, Language language) {
  const Words w(language);
  std::string report;
  for (const PortReport& p : d.ports) {
    // The description is optional, so the bare port name stands alone without one; both are
    // escaped before they enter the line.
    const std::string port = p.description.empty()
                                 ? escaped(p.port)
                                 : w("doctor_described", {escaped(p.port), escaped(p.description)});
    report += w("doctor_port_line", {port, w.describe(p)}) + "\n";
  }
  for (const UsbAdapter& a : d.adapters_without_port) report += w.describe(a) + "\n";
  // Written only when both loops added nothing, so the advice never stands without a line above
  // it.
  if (d.ports.empty() && d.adapters_without_port.empty()) report += w("doctor_no_ports") + "\n";
  return report + w.advice(d) + "\n";
}

}  // namespace kolva
