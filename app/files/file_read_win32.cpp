/*
 * Opens a disk file and reads it through Win32 calls, keeping failures as system-category error
 * codes. After the opening, the checks go by the handle: its type first, then its size, before a
 * byte is read. The handle is kept as an integer, where -1 means none and is also what
 * INVALID_HANDLE_VALUE converts to.
 */
#include <windows.h>

#include "file_read.h"

namespace kolva {
namespace {

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::error_code system_error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

}  // namespace

FileReader::~FileReader() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

FileStatus FileReader::open(const std::filesystem::path& path, std::uintmax_t limit_bytes) {
  // The wide call keeps every name; a directory cannot be opened this way,
  // and a device name (NUL, COM1) opens as no disk file.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Saved first, since GetFileAttributesW below can overwrite the thread's last error.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return failed(system_error(error), FileStatus::kMissing);
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return FileStatus::kNotAFile;
    return failed(system_error(error), FileStatus::kUnreadable);
  }
  // Stored before the checks, so that the destructor also closes a file refused below.
  handle_ = reinterpret_cast<std::intptr_t>(file);
  if (GetFileType(file) != FILE_TYPE_DISK) return FileStatus::kNotAFile;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size))
    return failed(system_error(GetLastError()), FileStatus::kUnreadable);
  if (static_cast<std::uintmax_t>(size.QuadPart) > limit_bytes) return FileStatus::kTooLarge;
  return FileStatus::kRead;
}

std::ptrdiff_t FileReader::read(char* data, std::size_t size) {
  DWORD count = 0;
  // ReadFile counts in 32 bits; a larger request is cut to MAXDWORD and reads less than asked.
  const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  if (!ReadFile(as_handle(handle_), data, wanted, &count, nullptr)) {
    failed(system_error(GetLastError()), FileStatus::kUnreadable);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(count);
}

}  // namespace kolva
