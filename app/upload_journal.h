#pragma once
// The journal of an upload in progress: written durably before the first
// block goes out, again after each finished pass, and removed when the upload
// succeeds or ends with the device as it was. An entry that is still there
// when the device is next identified tells of an upload cut short (the power
// went, the cable was knocked, the computer slept), so that the same upload
// can be run again. One upload at a time: a new one replaces the entry.
//
// The file lives in the user's state folder, never in the working directory,
// as lines of `key=value`:
//   device_code=72
//   port=/dev/ttyUSB0
//   version_before=1.3
//   package=/home/me/fw/kolva20_v1.4.upd
//   package_version=1.4
//   image_hash=9e3779b97f4a7c15
//   started=2026-12-15 12:00:00 UTC
//   passes_done=1
//   block_reached=37     (only when the upload ended and could tell where)
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "firmware_upload.h"
#include "protocol.h"

namespace kolva {

struct JournalEntry {
  std::uint8_t device_code = 0;
  std::string port;
  std::uint8_t major_before = 0;
  std::uint8_t minor_before = 0;
  std::filesystem::path package;
  std::string package_version;
  std::string image_hash;  // image_hash() of the checked image
  std::string started;     // when the upload started, in UTC, for people
  int passes_done = 0;     // passes finished, 0 or 1 (2 is a success, and clears it)
  // The block, counted from 1, that was not acknowledged when the upload
  // ended with a failure; nothing when it was cut short without an ending.
  std::optional<int> block_reached;

  std::string version_before() const;
  bool operator==(const JournalEntry&) const = default;
};

// What an identified device says about an entry.
enum class JournalMatch {
  kOther,        // another device or port: the entry stays
  kInterrupted,  // this device, at version 0.0 or the version from before
  kFinished,     // this device, showing the package's version: the entry can go
};
JournalMatch match_device(const JournalEntry& entry, std::uint8_t code, const std::string& port,
                          std::uint8_t major, std::uint8_t minor);

// A 64-bit FNV-1a hash of the image's bytes, in hexadecimal: whether a
// package still holds the image that was being sent.
std::string image_hash(std::span<const Block> image);

// The folder the tool keeps its state in: %LOCALAPPDATA%\kolva-prog on
// Windows (the only system that sets LOCALAPPDATA), else
// $XDG_STATE_HOME/kolva-prog, by default ~/.local/state/kolva-prog. Nothing
// when none of these is set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::filesystem::path> state_folder(const EnvLookup& env);
// The same from the process's environment.
std::optional<std::filesystem::path> state_folder();

class UploadJournal {
 public:
  // `folder` empty: a journal that records nothing (no state folder).
  // Damaged or unreadable journals are told on `warnings`, one line each.
  UploadJournal(std::filesystem::path folder, std::ostream& warnings);

  // The entry, or nothing when there is none or it cannot be used (told).
  std::optional<JournalEntry> load() const;
  // Writes the entry durably, creating the folder; false (told) when it
  // cannot, which never stops an upload.
  bool record(const JournalEntry& entry) const;
  void clear() const;

  std::filesystem::path file() const;

 private:
  std::filesystem::path folder_;
  std::ostream& warnings_;
};

// The journal kept through one upload, for the window and the command line
// alike: the entry is recorded before the first block, again when the second
// pass starts, and at the ending either cleared (a success, or nothing sent)
// or completed with the block reached.
class JournalKeeper {
 public:
  JournalKeeper(const UploadJournal& journal, JournalEntry entry);
  void on_event(const UploadEvent& e);
  void ended(const UploadResult& result);
  const JournalEntry& entry() const { return entry_; }

 private:
  const UploadJournal& journal_;
  JournalEntry entry_;
};

}  // namespace kolva
