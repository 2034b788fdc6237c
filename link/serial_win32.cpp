// The cable's port on Windows, over the Win32 communications calls.
#include <windows.h>

#include <cstring>
#include <optional>
#include <utility>

#include "serial_port.h"
#include "utf16.h"

namespace kolva {
namespace {

constexpr char kXon = 0x11;   // DC1; only named because the driver insists XonChar != XoffChar
constexpr char kXoff = 0x13;  // DC3
// Input-buffer thresholds for software flow control, which stays off; some
// drivers refuse a line state whose limits do not fit their buffer.
constexpr WORD kXonLimitBytes = 2048;
constexpr WORD kXoffLimitBytes = 512;

// A device that has gone answers reads and writes with these (a pulled USB
// adapter, or a pseudo-terminal whose other side closed: ERROR_NOT_READY).
bool is_gone(DWORD error) {
  return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED ||
         error == ERROR_GEN_FAILURE || error == ERROR_INVALID_HANDLE ||
         error == ERROR_ACCESS_DENIED || error == ERROR_FILE_NOT_FOUND ||
         error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_NOT_READY;
}

// The whole line state, not only what differs from the driver's: a previous
// user may have left flow control, parity checks or character replacement on,
// and any of them would swallow or alter bytes (an echoed 0x11 taken as XON).
void set_line(DCB& dcb, std::uint32_t baud) {
  dcb.BaudRate = baud;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;  // the cable may draw its power from DTR and RTS
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // A line error stops reads and writes until cleared; we clear it at once
  // (see clear_line_errors), so the byte it hit is lost and nothing else.
  dcb.fAbortOnError = TRUE;
  dcb.XonLim = kXonLimitBytes;
  dcb.XoffLim = kXoffLimitBytes;
  dcb.XonChar = kXon;
  dcb.XoffChar = kXoff;
  dcb.ErrorChar = 0;
  dcb.EofChar = 0;
  dcb.EvtChar = 0;
}

COMMTIMEOUTS timeouts_for(std::chrono::milliseconds read_limit) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = static_cast<DWORD>(read_limit.count());
  // A whole frame may be written at once: kByteTimeout plus its time on the line.
  t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(kWriteTimePerByte.count());
  t.WriteTotalTimeoutConstant = static_cast<DWORD>(kByteTimeout.count());
  return t;
}

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort(HANDLE h, const DCB& found_line, const COMMTIMEOUTS& found_timeouts)
      : h_(h), found_line_(found_line), found_timeouts_(found_timeouts) {}
  ~Win32SerialPort() override {
    // The port as we found it; a device that has gone refuses, harmlessly.
    SetCommState(h_, &found_line_);
    SetCommTimeouts(h_, &found_timeouts_);
    CloseHandle(h_);
  }

  PortHandle handle() const override { return reinterpret_cast<PortHandle>(h_); }

  void purge() override {
    PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    clear_line_errors();
  }

  ByteRead read_byte(std::chrono::milliseconds timeout) override {
    if (gone_) return {ByteStatus::kPortGone};
    if (!set_read_limit(timeout)) return {mark_gone()};
    std::uint8_t b = 0;
    DWORD count = 0;
    if (!ReadFile(h_, &b, 1, &count, nullptr)) return {failed(GetLastError())};
    if (count == 1) return {ByteStatus::kDone, b};
    // Nothing came. A device that has gone may look just like this (a pulled
    // adapter under some drivers, a hung-up line under Wine), so the line is
    // asked whether it is still there.
    return {line_present() ? ByteStatus::kTimeout : mark_gone()};
  }

  ByteStatus write(std::span<const std::uint8_t> bytes) override {
    if (gone_) return ByteStatus::kPortGone;
    const auto length = static_cast<DWORD>(bytes.size());
    DWORD count = 0;
    if (!WriteFile(h_, bytes.data(), length, &count, nullptr)) {
      const DWORD error = GetLastError();
      // A line error stopped the write: cleared, the rest goes out.
      const DWORD sent = count;
      if (error != ERROR_OPERATION_ABORTED || !clear_line_errors() ||
          !WriteFile(h_, bytes.data() + sent, length - sent, &count, nullptr))
        return mark_gone();  // the device refuses to take bytes: the cable is gone
      count += sent;
    }
    return count == length ? ByteStatus::kDone : ByteStatus::kTimeout;
  }

  std::optional<std::uint32_t> line_baud() const override {
    if (gone_) return std::nullopt;
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(h_, &dcb)) return std::nullopt;
    return static_cast<std::uint32_t>(dcb.BaudRate);
  }

 private:
  // Only when the limit differs from the one in force: most reads use kByteTimeout.
  bool set_read_limit(std::chrono::milliseconds limit) {
    if (limit == read_limit_) return true;
    COMMTIMEOUTS t = timeouts_for(limit);
    if (!SetCommTimeouts(h_, &t)) return false;
    read_limit_ = limit;
    return true;
  }

  // Clears a line error (framing, parity, overrun, break) so that the next
  // read and write work again. False when the device no longer answers.
  bool clear_line_errors() {
    DWORD errors = 0;
    return ClearCommError(h_, &errors, nullptr) != 0;
  }

  bool line_present() {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    return GetCommState(h_, &dcb) && clear_line_errors();
  }

  // A read that failed: a line error costs the byte, a device error the port.
  ByteStatus failed(DWORD error) {
    if (error == ERROR_OPERATION_ABORTED && clear_line_errors()) return ByteStatus::kTimeout;
    if (is_gone(error) || !line_present()) return mark_gone();
    return ByteStatus::kTimeout;
  }

  // From now on every operation answers kPortGone at once, so a command does
  // not wait out its time limits byte by byte on a port that has gone.
  ByteStatus mark_gone() {
    gone_ = true;
    return ByteStatus::kPortGone;
  }

  HANDLE h_;
  DCB found_line_;
  COMMTIMEOUTS found_timeouts_;
  std::chrono::milliseconds read_limit_ = kByteTimeout;  // set at open
  bool gone_ = false;
};

// The system's name of a device: "\\.\COM12", or "COM3" as DOS knows it.
bool is_device_name(const std::string& name) {
  if (name.starts_with("\\\\.\\")) return true;
  if (name.size() < 4 || _strnicmp(name.c_str(), "COM", 3) != 0) return false;
  return name.find_first_not_of("0123456789", 3) == std::string::npos;
}

// A file or a folder opened for reading and writing may answer "access
// denied" too (read-only, or a folder), as a port in use does.
bool is_file_system_object(const std::string& name) {
  return !is_device_name(name) &&
         GetFileAttributesW(utf16_of(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

OpenFailure failure_of(DWORD error, const std::string& name) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return OpenFailure::kMissing;
    // A COM port held by another program answers "access denied".
    case ERROR_ACCESS_DENIED:
      return is_file_system_object(name) ? OpenFailure::kNotSerial : OpenFailure::kInUse;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OpenFailure::kInUse;
    case ERROR_PRIVILEGE_NOT_HELD:
      return OpenFailure::kAccessDenied;
    default:
      return OpenFailure::kOther;
  }
}

// Closes the handle unless it was handed on; the line goes back as found.
struct HandleGuard {
  HANDLE h;
  std::optional<DCB> found_line;
  ~HandleGuard() {
    if (h == INVALID_HANDLE_VALUE) return;
    if (found_line) SetCommState(h, &*found_line);
    CloseHandle(h);
  }
  HANDLE release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
};

}  // namespace

OpenResult open_serial_port(const std::string& name, std::uint32_t baud) {
  // The name in UTF-16, so that one beyond the ANSI code page reaches the system as written.
  HandleGuard h{CreateFileW(utf16_of(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr)};
  if (h.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return {failure_of(error, name), static_cast<int>(error)};
  }
  // A name that is no serial device (a plain file, say) has no line state.
  DCB line{};
  line.DCBlength = sizeof(line);
  COMMTIMEOUTS found_timeouts{};
  if (!GetCommState(h.h, &line) || !GetCommTimeouts(h.h, &found_timeouts))
    return {OpenFailure::kNotSerial, static_cast<int>(GetLastError())};
  const DCB found_line = line;
  h.found_line = found_line;
  set_line(line, baud);
  COMMTIMEOUTS timeouts = timeouts_for(kByteTimeout);
  if (!SetCommState(h.h, &line) || !SetCommTimeouts(h.h, &timeouts))
    return {OpenFailure::kNotSerial, static_cast<int>(GetLastError())};
  PurgeComm(h.h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  DWORD stale_errors = 0;
  ClearCommError(h.h, &stale_errors, nullptr);
  return {std::make_unique<Win32SerialPort>(h.release(), found_line, found_timeouts)};
}

}  // namespace kolva
