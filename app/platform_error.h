#pragma once
// An error that ends a handler and is shown to the user with the application
// title, as the window's error display shows errors. The text is the user's.
#include <stdexcept>
#include <string>

namespace kolva {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kolva
