#pragma once
// The settings file in the Windows profile-file format: [section] lines
// followed by key=value lines. Reads go to the disk every time, so a hand
// edit shows at once; a write changes only the one value and keeps every
// other byte of the file as it was (comments, other sections, line ends).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kolva {

// Why a settings file that is there cannot be read, in the order checked.
enum class IniFault {
  kDanglingLink,  // a link to nothing
  kNotAFile,      // a directory, FIFO, device or socket
  kTooLarge,      // far larger than a settings file
  kUnreadable,    // it could not be opened or read
  kNulByte,       // it holds a NUL byte
  kNotText,       // it holds other control characters: no text file
};

// One read of the settings file: whether it is there, why it cannot be read,
// and its values, all from the same bytes. A caller that asks several of
// these (the monitor's tick: the port, and why there is none) reads once.
class IniText {
 public:
  // Reads the file at `path` once.
  static IniText read(const std::filesystem::path& path);

  // Nothing has the name (or it went while it was looked at).
  bool missing() const { return missing_; }
  // Why the file that is there cannot be read; nothing when it is missing
  // or reads as text.
  const std::optional<IniFault>& fault() const { return fault_; }
  // The value as IniFile::ReadString gives it: also from a file that holds
  // NUL bytes or other control characters, when its bytes could be read.
  std::string value(std::string_view section, std::string_view key,
                    std::string_view default_value) const;

 private:
  friend class IniFile;
  bool missing_ = false;
  std::optional<IniFault> fault_;
  std::optional<std::string> bytes_;  // when the file could be read
};

class IniFile {
 public:
  // Touches no disk.
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // The value of the first `key` in the first `section` (names compared
  // without regard to ASCII case or to spaces and tabs around them), with
  // the spaces and tabs around it removed and nothing else changed. A
  // missing or unreadable file, section or key gives `default_value`.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;

  // Creates the file, the section and the key as needed, or replaces the
  // value of the first matching key. Names and value are stored without the
  // spaces and tabs around them, as a read gives them back. The change is on
  // the disk when the call returns, and the file is never seen half-written.
  // Throws FileWriteError "Unable to write to <path>" (with what the system
  // said, when it said something) when the file cannot be written (a read-only file is left as it
  // is, for root too; a link to a file of another name is never written through), and
  // std::invalid_argument for names or values that would break the format (a line end anywhere,
  // "]" in a section, "=" in a key, an empty name).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // The same over the file as `now` read it a moment ago, with no read of
  // its own; gives the file as written, for a next write or read.
  IniText WriteString(const IniText& now, std::string_view section, std::string_view key,
                      std::string_view value);

  // Kept for the callers' order of calls: every write is already durable.
  void UpdateFile() {}

 private:
  std::filesystem::path path_;
};

// Why the settings file at `path` cannot be read; nothing when it is missing
// or reads as text. A file that cannot be read is reported, never taken for
// a missing one (which would start a search and write a new file).
std::optional<IniFault> ini_fault(const std::filesystem::path& path);

// Whether `path` is a link that leads, through any number of links, to a file
// of another name (a shell's or another tool's settings): the settings file
// may be a link to a kept copy of itself, but is never written through to
// anything else.
bool links_elsewhere(const std::filesystem::path& path);

}  // namespace kolva
