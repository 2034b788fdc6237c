#pragma once
// An error that ends a handler and is shown to the user with the application
// title, as the window's error display shows errors. The text is the user's:
// what() gives it in English (the command line's language), in() in the
// language the window speaks.
#include <stdexcept>
#include <string>
#include <system_error>

#include "texts.h"

namespace kolva {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A text of the catalogue.
  explicit PlatformError(Wording words)
      : std::runtime_error(words(Language::kEnglish)), words_(std::move(words)) {}

  // The text in `language`; one made from a bare text is the same in both.
  virtual std::string in(Language language) const { return words_ ? words_(language) : what(); }
  // The catalogue's words, empty for a bare text.
  const Wording& words() const { return words_; }

 private:
  Wording words_;
};

// A file that could not be written or read. The message is the window's own;
// the reason keeps what the system said, which the window tells after it.
class FileError : public PlatformError {
 public:
  FileError(const std::string& message, std::error_code reason)
      : PlatformError(message), reason_(reason) {}
  FileError(Wording words, std::error_code reason)
      : PlatformError(std::move(words)), reason_(reason) {}
  const std::error_code& reason() const { return reason_; }
  std::string in(Language language) const override;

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
