/*
 * Settles whether closing or uploading goes first: both decisions check and set the flags under
 * one mutex, so neither can slip between the other's check and change.
 */
#include "close_gate.h"

namespace kolva {

std::optional<std::string> CloseGate::request_close(bool upload_shown, Language language) {
  std::lock_guard lock(mutex_);
  if (upload_running_ || upload_shown) return std::string(text("box_upload_running", language));
  // No method resets this, so the agreement is final.
  closing_ = true;
  return std::nullopt;
}

bool CloseGate::begin_upload() {
  std::lock_guard lock(mutex_);
  if (closing_) return false;
  upload_running_ = true;
  return true;
}

void CloseGate::end_upload() {
  std::lock_guard lock(mutex_);
  upload_running_ = false;
}

bool CloseGate::upload_running() const {
  std::lock_guard lock(mutex_);
  return upload_running_;
}

}  // namespace kolva
