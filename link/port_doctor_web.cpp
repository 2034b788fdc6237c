// The connection report in a browser: the page sees no system beyond the
// ports the user granted it, so the report stands on what the opens met.
#include "port_doctor.h"

namespace kolva::doctor_detail {

void inspect_system(Diagnosis& d, const SystemView&) {
  d.granted_ports_only = true;
}

}  // namespace kolva::doctor_detail
