// The durable replace on Windows: CreateFileW(CREATE_NEW), FlushFileBuffers,
// MoveFileExW with write-through. The wide calls keep any file name.
#include <windows.h>

#include "durable_file_platform.h"
#include "system_error.h"

namespace kolva::durable {

namespace fs = std::filesystem;

unsigned long current_process() {
  return GetCurrentProcessId();
}

bool process_gone(unsigned long process) {
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
  // An invalid parameter means no process has the number. Other failures, such as denied access,
  // count as still running, so its temporary file stays.
  if (handle == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  // An ended process can still be opened while someone holds a handle to it; the zero wait tells
  // the two apart without blocking.
  const bool ended = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
  CloseHandle(handle);
  return ended;
}

// The read-only attribute already shows in the permissions.
bool may_write(const fs::path&) {
  return true;
}

std::error_code write_and_rename(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < kTempAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = temp_path(target, attempt);
    file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    // CREATE_NEW refuses a taken name, and only that leads to another attempt.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      return last_system_error();
  }
  if (file == INVALID_HANDLE_VALUE) return {ERROR_FILE_EXISTS, std::system_category()};
  // The first step that fails says why.
  std::error_code error;
  // A write may take only part: with 10 bytes and 4 written, the next round sends the last 6.
  // Empty input skips the loop and makes an empty file.
  while (!error && !bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
      error = last_system_error();
    else if (written == 0)
      error = {ERROR_DISK_FULL, std::system_category()};
    else
      bytes.remove_prefix(written);
  }
  if (!error && !FlushFileBuffers(file)) error = last_system_error();
  // Closed before the rename, since the handle shares no access, and also after a failure, so that
  // the file can be deleted.
  if (!CloseHandle(file) && !error) error = last_system_error();
  if (!error && !MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = last_system_error();
  if (error) DeleteFileW(temp.c_str());
  return error;
}

}  // namespace kolva::durable
