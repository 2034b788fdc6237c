#pragma once
// What the window model needs of the desktop around it. The GUI implements it
// with real boxes and a browser; tests record the calls.
#include <string>

namespace kolva {

struct FormState;

class FormHost {
 public:
  virtual ~FormHost() = default;
  // A message box with the application title; returns when the user closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // An error that ended a handler, shown with the application title without waiting.
  virtual void show_error(const std::string& text) = 0;
  // Hands a fixed web address to the desktop's default browser.
  virtual void open_url(const std::string& url) = 0;
  virtual void close_window() = 0;
  // Called on the model's thread after every change of what the window shows.
  virtual void changed(const FormState& state) = 0;
};

}  // namespace kolva
