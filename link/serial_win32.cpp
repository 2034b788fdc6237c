// The cable's port on Windows, over the Win32 communications calls.
#include <windows.h>

#include "serial_port.h"

namespace kolva {
namespace {

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE h) : h_(h) {}
  ~Win32SerialPort() override { CloseHandle(h_); }

  PortHandle handle() const override { return reinterpret_cast<PortHandle>(h_); }

  void purge() override { PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR); }

  // The port's own read limit is kByteTimeout, set at open.
  std::optional<std::uint8_t> read_byte(std::chrono::milliseconds) override {
    std::uint8_t b = 0;
    DWORD count = 0;
    if (!ReadFile(h_, &b, 1, &count, nullptr) || count != 1) return std::nullopt;
    return b;
  }

  bool write_byte(std::uint8_t b) override {
    DWORD count = 0;
    return WriteFile(h_, &b, 1, &count, nullptr) && count == 1;
  }

  std::optional<std::uint32_t> line_baud() const override {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(h_, &dcb)) return std::nullopt;
    return static_cast<std::uint32_t>(dcb.BaudRate);
  }

 private:
  HANDLE h_;
};

bool configure(HANDLE h, std::uint32_t baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fAbortOnError = TRUE;
  if (!SetCommState(h, &dcb)) return false;

  COMMTIMEOUTS timeouts{};
  if (!GetCommTimeouts(h, &timeouts)) return false;
  const auto limit_ms = static_cast<DWORD>(kByteTimeout.count());
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = limit_ms;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = limit_ms;
  return SetCommTimeouts(h, &timeouts) != 0;
}

}  // namespace

std::unique_ptr<SerialPort> open_serial_port(const std::string& name, std::uint32_t baud) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  if (!configure(h, baud)) {
    CloseHandle(h);
    return nullptr;
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return std::make_unique<Win32SerialPort>(h);
}

}  // namespace kolva
