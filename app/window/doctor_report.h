#pragma once
// The connection report as the window shows it: the same lines and the same
// one sentence as the command line's (link/port_doctor.h), worded from the
// text catalogue in the window's language. What the system said stays as
// the system said it.
#include <string>

#include "port_doctor.h"
#include "texts.h"

namespace kolva {

std::string doctor_report(const Diagnosis& diagnosis, Language language);

namespace doctor_words_detail {
// What differs by platform (doctor_report_posix / _win32): the advice for a
// port the user may not open, and for an adapter that no driver serves.
std::string permission_advice(const PortReport& first, Language language);
std::string driver_advice(const std::string& adapter, const UsbAdapter& a, Language language);
// The Windows driver of an adapter's chip family, in `language`.
std::string windows_driver(const UsbAdapter& a, Language language);
}  // namespace doctor_words_detail

}  // namespace kolva
