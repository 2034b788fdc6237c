#pragma once
// An error that ends a handler and is shown to the user with the application
// title, as the window's error display shows errors. The text is the user's.
#include <stdexcept>
#include <string>
#include <system_error>

namespace kolva {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that could not be written or read. The message is the window's own;
// the reason keeps what the system said, for a caller that tells it too.
class FileError : public PlatformError {
 public:
  FileError(const std::string& message, std::error_code reason)
      : PlatformError(message), reason_(reason) {}
  const std::error_code& reason() const { return reason_; }

 private:
  std::error_code reason_;
};

class FileWriteError : public FileError {
 public:
  using FileError::FileError;
};

class FileReadError : public FileError {
 public:
  using FileError::FileError;
};

}  // namespace kolva
