// The connection report's advice on Linux and other POSIX systems: a group
// gives access to serial ports, and a kernel module drives each adapter.
#include "doctor_report.h"

#include "text_escape.h"

namespace kolva::doctor_words_detail {

std::string permission_advice(const PortReport& first, Language language) {
  const std::string group = first.group.empty() ? "dialout" : escaped(first.group);
  std::string sentence =
      filled(first.listed_in_group ? TextId("doctor_relogin") : TextId("doctor_join_group"),
             language, {group});
  if (first.seat_access) sentence += text("doctor_seat_access", language);
  return sentence + ".";
}

std::string driver_advice(const std::string& adapter, const UsbAdapter& a, Language language) {
  return filled("doctor_load_driver", language,
                {adapter, usb_serial_module(a.vendor, a.product).value_or("usbserial"),
                 windows_driver(a, language)});
}

}  // namespace kolva::doctor_words_detail
