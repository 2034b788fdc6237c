#pragma once
// The journal of the uploads in progress, one record per port: written
// durably before the first block goes out, again when the second pass
// starts, and removed when the upload took or ended with the device as it
// was. A record that is still there when a device is next identified on its
// port tells of an upload cut short (the power went, the cable was knocked,
// the computer slept), so that the same upload can be run again. Uploads on
// two cables at once keep a record each.
//
// The records live in the user's state folder, never in the working
// directory, one file per port: "upload-journal-<name>-<hash>", where <name>
// is the port's last path part for people to recognise (its first 24 bytes,
// each but an ASCII letter, digit, "-" or "_" written as "_") and <hash> the
// 64-bit FNV-1a hash of the port's whole name in hexadecimal, which tells the
// ports apart. So any port name (\\.\COM7, /dev/serial/by-id/..., Cyrillic)
// gives a short name that every file system takes, case-insensitive ones
// too. Only the process uploading on a port writes that port's file, each
// write replacing the whole file durably, so two uploads at once never touch
// the same file and no lock is needed. The record names its port, and a file
// whose record names another port is never taken for this one. The single
// file "upload-journal" that earlier versions kept for all ports is still
// read, as the record of the port it names, and removed with that record.
//
// A record is lines of `key=value`, each key once, no value holding a control
// character:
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
#include <string_view>
#include <vector>

#include "firmware_upload.h"
#include "protocol.h"
#include "user_folder.h"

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
  int passes_done = 0;     // passes finished, 0 or 1 (the record of both goes when it took)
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
// $XDG_STATE_HOME/kolva-prog, by default ~/.local/state/kolva-prog. A
// relative XDG_STATE_HOME is ignored, as the XDG base directory rules say.
// Nothing when none of these is set.
using EnvLookup = EnvironmentLookup;
std::optional<std::filesystem::path> state_folder(const EnvLookup& env);
// The same from the process's environment.
std::optional<std::filesystem::path> state_folder();

// A record read from its text, or why it is none.
struct JournalRead {
  std::optional<JournalEntry> entry;
  std::string why;  // when there is no entry: what is wrong, in a few words
};
JournalRead parse_journal(std::string_view text);
// The text of a record; nothing when a value holds a control character,
// which the format cannot keep.
std::optional<std::string> journal_text(const JournalEntry& entry);

// The name of the file that holds the record of `port`.
std::string journal_file_name(const std::string& port);

class UploadJournal {
 public:
  // `folder` empty: a journal that records nothing (no state folder).
  // Damaged or unreadable records are told on `warnings`, one line each.
  UploadJournal(std::filesystem::path folder, std::ostream& warnings);

  // The record of `port`, or nothing when there is none or it cannot be
  // used (told).
  std::optional<JournalEntry> load(const std::string& port) const;
  // Every record there is, one per port, in the order of their ports.
  std::vector<JournalEntry> load_all() const;
  // Writes the record of the entry's port durably, creating the folder;
  // false (told, with what the system said) when it cannot, which never
  // stops an upload.
  bool record(const JournalEntry& entry) const;
  // Removes the record of `port`, and no other.
  void clear(const std::string& port) const;

  // The file that holds the record of `port`.
  std::filesystem::path file(const std::string& port) const;
  // The single file of earlier versions.
  std::filesystem::path old_file() const;

 private:
  std::filesystem::path folder_;
  std::ostream& warnings_;
};

// The journal kept through one upload, for the window and the command line
// alike: the record is written before the first block and again when the
// second pass starts; at the ending it is cleared when nothing was sent,
// completed with the block reached when the upload failed, and kept after a
// success until the device is known to run the package (took()). When the
// record cannot be written, that is told once and no more writes are tried.
class JournalKeeper {
 public:
  JournalKeeper(const UploadJournal& journal, JournalEntry entry);
  void on_event(const UploadEvent& e);
  void ended(const UploadResult& result);
  // The upload took: the record goes.
  void took();
  const JournalEntry& entry() const { return entry_; }

 private:
  void record();

  const UploadJournal& journal_;
  JournalEntry entry_;
  bool writable_ = true;  // false once a write failed and was told
};

}  // namespace kolva
