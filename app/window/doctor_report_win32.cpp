// The connection report's advice on Windows: the administrator grants access
// to a port, and the adapter maker's driver serves each adapter.
#include "doctor_report.h"

namespace kolva::doctor_words_detail {

std::string permission_advice(const PortReport&, Language language) {
  return text("doctor_ask_admin", language);
}

std::string driver_advice(const std::string& adapter, const UsbAdapter& a, Language language) {
  return filled("doctor_install_driver", language, {adapter, windows_driver(a, language)});
}

}  // namespace kolva::doctor_words_detail
