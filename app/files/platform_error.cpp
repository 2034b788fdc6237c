#include "platform_error.h"

#include "system_error.h"

namespace kolva {

// The system's own reason is kept as the system gave it.
std::string FileError::in(Language language) const {
  return PlatformError::in(language) + system_reason(reason_);
}

}  // namespace kolva
