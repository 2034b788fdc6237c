/*
 * Turns an upload's state into key=value text and back, and judges whether a device fits a stored
 * entry. entry_text and parse_entry are the two directions of one format, so a required key added
 * to one must be added to the other. UploadJournal moves that text to and from disk, reporting a
 * failed read or write as a warning and an empty or false result. JournalKeeper holds the entry in
 * memory and rewrites the whole file when it changes; its ended() must follow the upload's last
 * event.
 */
#include "upload_journal.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <system_error>

#include "durable_file.h"
#include "file_read.h"
#include "system_error.h"
#include "utf8_path.h"

namespace kolva {
namespace {

constexpr const char* kFileName = "upload-journal";
constexpr const char* kFolderName = "kolva-prog";
// An entry is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxJournalBytes = 16 * 1024;
// The standard 64-bit FNV-1a parameters. Changing either makes the hashes in entries already on
// disk stop matching.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Takes digits only, so signs and spaces are refused. The three-character limit keeps the value
// within 999 and the sum from overflowing: with max 255, "007" gives 7 and "256" gives nothing.
std::optional<int> small_number(const std::string& text, int max) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= max ? std::optional<int>(value) : std::nullopt;
}

// "1.3" into its two parts.
bool parse_version(const std::string& text, std::uint8_t& major, std::uint8_t& minor) {
  // Splits at the first dot; "1.3.2" leaves "3.2" as the second part, which small_number refuses.
  // The outputs are written only once both parts are good.
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  const auto a = small_number(text.substr(0, dot), 255);
  const auto b = small_number(text.substr(dot + 1), 255);
  if (!a || !b) return false;
  major = static_cast<std::uint8_t>(*a);
  minor = static_cast<std::uint8_t>(*b);
  return true;
}

// The entry in `text`, or why it is none.
std::optional<JournalEntry> parse_entry(const std::string& text, std::string& why) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
      why = "a line without \"=\"";
      return std::nullopt;
    }
    // Only the first "=" separates, so a package path may contain more of them. A repeated key
    // keeps its last value.
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // block_reached is not required, as an entry recorded before the ending has none.
  for (const char* key : {"device_code", "port", "version_before", "package", "package_version",
                          "image_hash", "started", "passes_done"}) {
    if (!values.contains(key)) {
      why = std::string("no ") + key;
      return std::nullopt;
    }
  }
  JournalEntry entry;
  const auto code = small_number(values["device_code"], 255);
  const auto passes = small_number(values["passes_done"], 1);
  // An empty package_version passes here; match_device parses it later and then cannot answer
  // kFinished.
  if (!code || !passes ||
      !parse_version(values["version_before"], entry.major_before, entry.minor_before) ||
      values["port"].empty() || values["package"].empty() || values["image_hash"].empty()) {
    why = "a value out of place";
    return std::nullopt;
  }
  entry.device_code = static_cast<std::uint8_t>(*code);
  entry.passes_done = *passes;
  entry.port = values["port"];
  entry.package = path_from_utf8(values["package"]);
  entry.package_version = values["package_version"];
  entry.image_hash = values["image_hash"];
  entry.started = values["started"];
  if (const auto block = values.find("block_reached"); block != values.end()) {
    // A bad block number rejects the whole entry, not just this field.
    entry.block_reached = small_number(block->second, 999);
    if (!entry.block_reached) {
      why = "a value out of place";
      return std::nullopt;
    }
  }
  return entry;
}

std::string entry_text(const JournalEntry& e) {
  std::ostringstream text;
  // Without int{} the uint8_t would be streamed as a character: 72 would come out as "H".
  text << "device_code=" << int{e.device_code} << '\n'
       << "port=" << e.port << '\n'
       << "version_before=" << e.version_before() << '\n'
       << "package=" << path_to_utf8(e.package) << '\n'
       << "package_version=" << e.package_version << '\n'
       << "image_hash=" << e.image_hash << '\n'
       << "started=" << e.started << '\n'
       << "passes_done=" << e.passes_done << '\n';
  if (e.block_reached) text << "block_reached=" << *e.block_reached << '\n';
  return text.str();
}

}  // namespace

std::string JournalEntry::version_before() const {
  return std::to_string(major_before) + "." + std::to_string(minor_before);
}

JournalMatch match_device(const JournalEntry& entry, std::uint8_t code, const std::string& port,
                          std::uint8_t major, std::uint8_t minor) {
  if (code != entry.device_code || port != entry.port) return JournalMatch::kOther;
  const bool empty = major == 0 && minor == 0;
  const bool as_before = major == entry.major_before && minor == entry.minor_before;
  // Tested before the package's version, so sending 1.3 to a device already at 1.3 counts as
  // interrupted, not finished.
  if (empty || as_before) return JournalMatch::kInterrupted;
  std::uint8_t new_major = 0;
  std::uint8_t new_minor = 0;
  if (parse_version(entry.package_version, new_major, new_minor) && major == new_major &&
      minor == new_minor)
    return JournalMatch::kFinished;
  return JournalMatch::kOther;
}

std::string image_hash(std::span<const Block> image) {
  std::uint64_t hash = kFnvOffset;
  for (const Block& block : image)
    for (std::uint8_t byte : block) {
      // The XOR comes before the multiplication, as FNV-1a requires; the unsigned product wraps
      // modulo 2^64 by design.
      hash ^= byte;
      hash *= kFnvPrime;
    }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, four bits a step: a hash ending in 0x15 puts "5" last and "1" before it.
  // Leading zeros stay, so the text is always 16 digits.
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return text;
}

std::optional<std::filesystem::path> state_folder(const EnvLookup& env) {
  // A variable set to an empty string counts as unset, so the search goes on to the next one.
  const auto set = [&](const char* name) -> std::optional<std::filesystem::path> {
    const auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
  };
  if (const auto windows = set("LOCALAPPDATA")) return *windows / kFolderName;
  if (const auto xdg = set("XDG_STATE_HOME")) return *xdg / kFolderName;
  if (const auto home = set("HOME")) return *home / ".local" / "state" / kFolderName;
  return std::nullopt;
}

std::optional<std::filesystem::path> state_folder() {
  return state_folder([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

UploadJournal::UploadJournal(std::filesystem::path folder, std::ostream& warnings)
    : folder_(std::move(folder)), warnings_(warnings) {}

std::filesystem::path UploadJournal::file() const {
  // Joining an empty folder with the name would give a relative path, which would land in the
  // working directory.
  return folder_.empty() ? std::filesystem::path() : folder_ / kFileName;
}

std::optional<JournalEntry> UploadJournal::load() const {
  if (folder_.empty()) return std::nullopt;
  std::string text;
  std::error_code error;
  const FileStatus status = read_whole_file(file(), kMaxJournalBytes, text, error);
  // No file is the ordinary case and gives no warning.
  if (status == FileStatus::kMissing) return std::nullopt;
  if (status != FileStatus::kRead) {
    warnings_ << "The upload journal " << path_to_utf8(file()) << " cannot be read"
              << system_reason(error) << ", so it is ignored.\n";
    return std::nullopt;
  }
  std::string why;
  auto entry = parse_entry(text, why);
  if (!entry)
    warnings_ << "The upload journal " << path_to_utf8(file()) << " is damaged (" << why
              << "), so it is ignored.\n";
  return entry;
}

bool UploadJournal::record(const JournalEntry& entry) const {
  if (folder_.empty()) return false;
  std::error_code error;
  // The error is not examined: the write below decides the outcome and gives the warning.
  std::filesystem::create_directories(folder_, error);
  if (replace_file_durably(file(), entry_text(entry)).replaced()) return true;
  warnings_ << "Cannot write the upload journal " << path_to_utf8(file())
            << ", so an interrupted upload will not be remembered.\n";
  return false;
}

void UploadJournal::clear() const {
  if (folder_.empty()) return;
  std::error_code error;
  std::filesystem::remove(file(), error);
}

}  // namespace kolva

namespace kolva {

// Keeps a reference, so the journal must outlive the keeper. A failed first record is not passed
// on.
JournalKeeper::JournalKeeper(const UploadJournal& journal, JournalEntry entry)
    : journal_(journal), entry_(std::move(entry)) {
  journal_.record(entry_);
}

void JournalKeeper::on_event(const UploadEvent& e) {
  // Passes count from 0, so the start of pass 1 means one is finished. The start of pass 0 changes
  // nothing and causes no rewrite.
  if (e.kind != UploadEvent::kPassStarted || e.pass <= entry_.passes_done) return;
  entry_.passes_done = e.pass;
  journal_.record(entry_);
}

void JournalKeeper::ended(const UploadResult& result) {
  const bool nothing_sent =
      result.ending == UploadEnding::kStopped && result.pass == 0 && result.block == 0;
  if (result.ending == UploadEnding::kSuccess || nothing_sent) {
    journal_.clear();
    return;
  }
  // A negative block gives no position, so the entry stays as last recorded.
  if (result.block < 0) return;
  entry_.passes_done = result.pass;
  // From counting at 0 to counting at 1: block 36 is stored as 37.
  entry_.block_reached = result.block + 1;
  journal_.record(entry_);
}

}  // namespace kolva
