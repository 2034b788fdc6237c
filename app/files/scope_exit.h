#pragma once
// Runs a call when the scope is left, however it is left.
#include <functional>
#include <utility>

namespace kolva {

class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> call) : call_(std::move(call)) {}
  ~ScopeExit() { call_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> call_;
};

}  // namespace kolva
