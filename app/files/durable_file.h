#pragma once
// Replacing a small file so that a crash or a power cut leaves either the old
// or the new contents, never a mix: a temporary file beside it is written,
// synced and renamed over it, and the directory is synced. Used for every file
// the tool writes ("KVAT.ini", settings backups).
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kolva {

enum class ReplaceResult {
  kReplaced,
  kReadOnly,     // the file is there and may not be written: it is left as it is
  kNotAFile,     // a directory, FIFO, device or socket has the name: left as it is
  kWriteFailed,  // no temporary file, a full disk, a failed rename...: nothing changed
};

struct ReplaceOutcome {
  ReplaceResult result = ReplaceResult::kReplaced;
  // What the system said, when a call failed (kWriteFailed): shown with the failure.
  std::error_code error;

  bool replaced() const { return result == ReplaceResult::kReplaced; }
};

// What a replace of `path` would meet, looked at without opening the file (a
// FIFO opened for reading blocks): kReplaced when the file is missing or is a
// writable regular file. A file whose mode has no write bit at all counts as
// read-only for root too, though root may write it.
ReplaceOutcome replace_check(const std::filesystem::path& path);

// Writes `bytes` as the whole new contents of `path`. A link is written
// through to the file it names. A replaced file keeps its owner, group and
// mode; a new file gets 0666 less the umask. The temporary files of writers
// that died part-way are removed on the way.
ReplaceOutcome replace_file_durably(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kolva
