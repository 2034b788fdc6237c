#pragma once
// Shared by the benchmarks: line-time arithmetic, a scratch working directory
// and a host that shows nothing.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "form_host.h"
#include "temp_dir.h"

namespace kolva::bench {

// 10 bit times a byte (8N1) at 19200 baud.
inline constexpr double kByteTimeMs = 10.0 * 1000.0 / 19200.0;
inline constexpr double kCommandLineMs = 9 * kByteTimeMs;  // 6 echo + 3 reply bytes
inline constexpr double kBlockLineMs = 80 * kByteTimeMs;   // 77 echo + 3 reply bytes

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline void print_ratio(const char* what, double measured_ms, double limit_ms, double goal) {
  const double ratio = measured_ms / limit_ms;
  std::printf("%-34s %9.2f ms  limit %9.2f ms  ratio %.3f  (goal <= %.2f) %s\n", what, measured_ms,
              limit_ms, ratio, goal, ratio <= goal ? "ok" : "OVER");
}

// The benchmarks' working directories are the tests' temporary directories.
using ScratchDir = testing::TempDir;

class QuietHost : public FormHost {
 public:
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  void show_error(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
  }
  void open_url(const std::string&) override {}
  void close_window() override {}
  void changed(const FormState&) override {}
};

}  // namespace kolva::bench
