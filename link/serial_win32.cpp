// The cable's port on Windows, over the Win32 communications calls.
#include <windows.h>

#include "serial_port.h"

namespace kolva {
namespace {

// A device that has gone answers reads and writes with these.
bool is_gone(DWORD error) {
  return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED ||
         error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE ||
         error == ERROR_ACCESS_DENIED || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NOT_READY;
}

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE h, const DCB& found) : h_(h), found_(found) {}
  ~Win32SerialPort() override {
    SetCommState(h_, &found_);  // the line as we found it
    CloseHandle(h_);
  }

  PortHandle handle() const override { return reinterpret_cast<PortHandle>(h_); }

  void purge() override { PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR); }

  // The port's own read limit is kByteTimeout, set at open.
  ByteRead read_byte(std::chrono::milliseconds) override {
    std::uint8_t b = 0;
    DWORD count = 0;
    if (!ReadFile(h_, &b, 1, &count, nullptr)) return {failed()};
    if (count != 1) return {ByteStatus::kTimeout};
    return {ByteStatus::kDone, b};
  }

  ByteStatus write_byte(std::uint8_t b) override {
    DWORD count = 0;
    if (!WriteFile(h_, &b, 1, &count, nullptr)) return failed();
    return count == 1 ? ByteStatus::kDone : ByteStatus::kTimeout;
  }

  std::optional<std::uint32_t> line_baud() const override {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(h_, &dcb)) return std::nullopt;
    return static_cast<std::uint32_t>(dcb.BaudRate);
  }

 private:
  // A line error (abort-on-error) is cleared so that it cannot wedge the port;
  // that byte counts as not having come.
  ByteStatus failed() {
    const DWORD error = GetLastError();
    DWORD line_errors = 0;
    if (!ClearCommError(h_, &line_errors, nullptr) || is_gone(error)) return ByteStatus::kPortGone;
    return ByteStatus::kTimeout;
  }

  HANDLE h_;
  DCB found_;
};

bool configure(HANDLE h, std::uint32_t baud, DCB& found) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!GetCommState(h, &dcb)) return false;
  found = dcb;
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

OpenFailure failure_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return OpenFailure::kMissing;
    // A COM port held by another program answers "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OpenFailure::kInUse;
    default:
      return OpenFailure::kOther;
  }
}

}  // namespace

OpenResult open_serial_port(const std::string& name, std::uint32_t baud) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {failure_of(error), static_cast<int>(error)};
  }
  DCB found{};
  if (!configure(h, baud, found)) {
    const DWORD error = GetLastError();
    if (found.DCBlength != 0) SetCommState(h, &found);
    CloseHandle(h);
    return {OpenFailure::kNotSerial, static_cast<int>(error)};
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  return {std::make_unique<Win32SerialPort>(h, found)};
}

}  // namespace kolva
