/*
 * Keeps a record of a running upload on disk, one file per port, so that an interrupted one can be
 * recognised later. journal_text and parse_journal convert between an entry and its key=value
 * lines, and UploadJournal stores, loads and clears the files, including a single older file with
 * a fixed name. JournalKeeper drives this during one upload: it records on construction, when a
 * later pass starts and when the upload breaks off, and clears once the device took the package or
 * if nothing was sent. match_device compares a record with what a device reports.
 */
#include "upload_journal.h"

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <sstream>
#include <system_error>

#include "durable_file.h"
#include "file_read.h"
#include "firmware_version.h"
#include "process_env.h"
#include "system_error.h"
#include "utf8_path.h"

namespace kolva {
namespace {

namespace fs = std::filesystem;

// Lacks the final hyphen of kFilePrefix, so the listing in load_all() does not pick it up and it
// is read separately.
constexpr const char* kOldFileName = "upload-journal";
constexpr std::string_view kFilePrefix = "upload-journal-";
// Of the port's name in its file's name: enough to recognise it.
constexpr std::size_t kMaxNameChars = 24;
constexpr const char* kFolderName = "kolva-prog";
// A record is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxJournalBytes = 16 * 1024;
// The standard 64-bit FNV-1a offset basis and prime. File names and stored image hashes depend on
// both, so with other values existing records would no longer be found or match.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// A record without one of these is refused, so a key added here also turns away the records
// already on disk. block_reached is optional and therefore not listed.
constexpr std::array<const char*, 8> kRequiredKeys = {
    "device_code",     "port",       "version_before", "package",
    "package_version", "image_hash", "started",        "passes_done"};

// The xor comes before the multiplication, as FNV-1a demands; the product wraps modulo 2^64, which
// unsigned arithmetic guarantees.
void fnv1a(std::uint64_t& hash, std::uint8_t byte) {
  hash ^= byte;
  hash *= kFnvPrime;
}

std::string hex16(std::uint64_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, four bits a turn, so leading zeros stay and the length is fixed: 0x1f
  // gives fourteen zeros and then "1f".
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// A line end, a NUL, an escape...: nothing a record's value may hold.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Takes plain digits only, with no sign or space. The limit of three digits rules out overflow:
// with max 255, "255" and "007" pass, while "256" and "0255" do not.
std::optional<int> small_number(const std::string& text, int max) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value <= max ? std::optional<int>(value) : std::nullopt;
}

JournalRead not_a_record(std::string why) {
  JournalRead read;
  read.why = std::move(why);
  return read;
}

// A record's file as read, without telling anything.
struct FileRecord {
  FileStatus status = FileStatus::kMissing;
  std::error_code error;  // kUnreadable: what the system said
  JournalRead read;       // kRead: the record, or why it is none
};

FileRecord read_record(const fs::path& file) {
  FileRecord record;
  std::string text;
  record.status = read_whole_file(file, kMaxJournalBytes, text, record.error);
  // With any other status `read` holds neither an entry nor a reason, so callers look at the
  // status too.
  if (record.status == FileStatus::kRead) record.read = parse_journal(text);
  return record;
}

// One line on `warnings` for a file that is there but holds no usable record.
void tell_unusable(std::ostream& warnings, const fs::path& file, const FileRecord& record) {
  warnings << "The upload journal " << path_to_utf8(file);
  switch (record.status) {
    // The loading functions skip missing files before they call this, and kRead comes here only
    // without an entry, when `why` is set.
    case FileStatus::kMissing:
    case FileStatus::kRead:
      warnings << " is damaged (" << record.read.why << ")";
      break;
    case FileStatus::kTooLarge:
      warnings << " is larger than " << kMaxJournalBytes / 1024 << " KiB, far too large to be one";
      break;
    case FileStatus::kNotAFile:
      warnings << " is not a file";
      break;
    case FileStatus::kUnreadable:
      warnings << " cannot be read" << system_reason(record.error);
      break;
  }
  warnings << ", so it is ignored.\n";
}

// Why a replace left the file as it was, to follow what failed.
std::string replace_reason(const ReplaceOutcome& outcome) {
  switch (outcome.result) {
    case ReplaceResult::kReadOnly:
      return " (the file is read-only)";
    case ReplaceResult::kNotAFile:
      return " (it is not a file)";
    case ReplaceResult::kReplaced:
    case ReplaceResult::kWriteFailed:
      break;
  }
  return system_reason(outcome.error);
}

}  // namespace

JournalRead parse_journal(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line end takes all that is left. Adding 1 to npos would give 0, remove
    // nothing and keep the loop running for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lets files with CRLF line ends through; the control character check below would refuse the
    // CR.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (has_control(line)) return not_a_record("a control character in a line");
    // Splits at the first "=", so a value may hold more of them: "package=/a=b" gives the path
    // "/a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return not_a_record("a line without \"=\"");
    const std::string key(line.substr(0, eq));
    // block_reached is added by hand because it is not required, yet a second one must be refused
    // as well.
    const bool known =
        key == "block_reached" ||
        std::find(kRequiredKeys.begin(), kRequiredKeys.end(), key) != kRequiredKeys.end();
    // A second value could name another port or package than the first;
    // keys of later versions are passed over.
    if (!values.emplace(key, line.substr(eq + 1)).second && known)
      return not_a_record(key + " given twice");
  }
  // Done before any value is read, because operator[] below would quietly insert an empty string
  // for a key that is absent.
  for (const char* key : kRequiredKeys)
    if (!values.contains(key)) return not_a_record(std::string("no ") + key);
  JournalEntry entry;
  // The limit of 255 is what makes the narrowing to a byte below lossless.
  const auto code = small_number(values["device_code"], 255);
  const auto passes = small_number(values["passes_done"], 1);
  const auto before = FirmwareVersion::parse(values["version_before"]);
  // An empty port, package or image_hash is refused, while an empty package_version or started is
  // let through.
  if (!code || !passes || !before || values["port"].empty() || values["package"].empty() ||
      values["image_hash"].empty())
    return not_a_record("a value out of place");
  entry.major_before = before->major;
  entry.minor_before = before->minor;
  entry.device_code = static_cast<std::uint8_t>(*code);
  entry.passes_done = *passes;
  entry.port = values["port"];
  entry.package = path_from_utf8(values["package"]);
  entry.package_version = values["package_version"];
  entry.image_hash = values["image_hash"];
  entry.started = values["started"];
  // Looked up with find, since operator[] would create an empty value and so turn away each record
  // without this key.
  if (const auto block = values.find("block_reached"); block != values.end()) {
    entry.block_reached = small_number(block->second, 999);
    if (!entry.block_reached) return not_a_record("a value out of place");
  }
  JournalRead read;
  read.entry = std::move(entry);
  return read;
}

std::optional<std::string> journal_text(const JournalEntry& e) {
  const std::string package = path_to_utf8(e.package);
  // A line end inside a value would start a new line in the file, which parse_journal would refuse
  // or take for another key. The remaining fields are written from numbers and need no check.
  for (std::string_view value :
       {std::string_view(e.port), std::string_view(package), std::string_view(e.package_version),
        std::string_view(e.image_hash), std::string_view(e.started)})
    if (has_control(value)) return std::nullopt;
  std::ostringstream text;
  // Without the int the byte would be streamed as a character: code 65 would come out as "A".
  text << "device_code=" << int{e.device_code} << '\n'
       << "port=" << e.port << '\n'
       << "version_before=" << e.version_before() << '\n'
       << "package=" << package << '\n'
       << "package_version=" << e.package_version << '\n'
       << "image_hash=" << e.image_hash << '\n'
       << "started=" << e.started << '\n'
       << "passes_done=" << e.passes_done << '\n';
  if (e.block_reached) text << "block_reached=" << *e.block_reached << '\n';
  return text.str();
}

std::string journal_file_name(const std::string& port) {
  // The readable part is only the last piece of the port's name, cut short, with each byte other
  // than an ASCII letter, digit, "-" or "_" replaced. "/dev/ttyUSB0" gives
  // "upload-journal-ttyUSB0-" and 16 hex digits.
  std::string_view last = port;
  if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos)
    last.remove_prefix(slash + 1);
  std::string name;
  for (char c : last.substr(0, kMaxNameChars)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    name += plain ? c : '_';
  }
  // Reached when the port's name is empty or ends in a slash.
  if (name.empty()) name = "port";
  std::uint64_t hash = kFnvOffset;
  // Runs over the full name, not the shortened one, so ports that share their last piece or its
  // first 24 characters are still told apart.
  for (char c : port) fnv1a(hash, static_cast<std::uint8_t>(c));
  return std::string(kFilePrefix) + name + "-" + hex16(hash);
}

std::string JournalEntry::version_before() const {
  return FirmwareVersion{major_before, minor_before}.text();
}

JournalMatch match_device(const JournalEntry& entry, std::uint8_t code, const std::string& port,
                          std::uint8_t major, std::uint8_t minor) {
  if (code != entry.device_code || port != entry.port) return JournalMatch::kOther;
  const FirmwareVersion now{major, minor};
  // The default version and the one from before the upload both count as not updated. This is
  // tested before the package's version, so a package with the same version as the old firmware
  // gives kInterrupted: the version alone cannot show that it arrived.
  if (now == FirmwareVersion{} || now == FirmwareVersion{entry.major_before, entry.minor_before})
    return JournalMatch::kInterrupted;
  // A package_version that does not parse gives an empty optional, which equals no version. With
  // 1.2 before and 1.3 in the package, a device at 1.3 is kFinished and one at 1.4 is kOther.
  if (now == FirmwareVersion::parse(entry.package_version)) return JournalMatch::kFinished;
  return JournalMatch::kOther;
}

std::string image_hash(std::span<const Block> image) {
  // One running hash over all blocks in order, so swapping two different blocks changes the input;
  // an empty image gives the offset basis.
  std::uint64_t hash = kFnvOffset;
  for (const Block& block : image)
    for (std::uint8_t byte : block) fnv1a(hash, byte);
  return hex16(hash);
}

std::optional<fs::path> state_folder(const EnvLookup& env) {
  return user_folder(env, {"LOCALAPPDATA", "XDG_STATE_HOME", fs::path(".local") / "state"},
                     kFolderName);
}

std::optional<fs::path> state_folder() {
  return state_folder([](const char* name) { return environment_variable(name); });
}

// The stream must outlive the journal. An empty folder switches the journal off: loading finds
// nothing, record() returns false without a warning and clear() does nothing.
UploadJournal::UploadJournal(fs::path folder, std::ostream& warnings)
    : folder_(std::move(folder)), warnings_(warnings) {}

fs::path UploadJournal::file(const std::string& port) const {
  return folder_.empty() ? fs::path() : folder_ / path_from_utf8(journal_file_name(port));
}

fs::path UploadJournal::old_file() const {
  return folder_.empty() ? fs::path() : folder_ / kOldFileName;
}

std::optional<JournalEntry> UploadJournal::load(const std::string& port) const {
  if (folder_.empty()) return std::nullopt;
  FileRecord own = read_record(file(port));
  // Once the port has a file of its own, that file decides, even when damaged; the old file is not
  // asked, so a stale record there cannot take its place.
  if (own.status != FileStatus::kMissing) {
    // The port inside the record has the last word, which catches a file that was renamed or
    // copied, or two ports with the same file name.
    if (own.read.entry && own.read.entry->port != port)
      own.read = not_a_record("its record names another port");
    if (!own.read.entry) tell_unusable(warnings_, file(port), own);
    return own.read.entry;
  }
  const FileRecord old = read_record(old_file());
  if (old.status == FileStatus::kMissing) return std::nullopt;
  if (!old.read.entry) {
    tell_unusable(warnings_, old_file(), old);
    return std::nullopt;
  }
  // No warning here: the old file is not tied to a port by its name, so a record for another one
  // is no damage.
  if (old.read.entry->port != port) return std::nullopt;
  return old.read.entry;
}

std::vector<JournalEntry> UploadJournal::load_all() const {
  std::vector<JournalEntry> all;
  if (folder_.empty()) return all;
  std::vector<fs::path> files;
  std::error_code error;
  // An error ends the listing but keeps the names found so far; a folder that does not exist gives
  // none.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error))
    if (path_to_utf8(it->path().filename()).starts_with(kFilePrefix)) files.push_back(it->path());
  // Directory order is unspecified, so sorting gives the warnings below a stable order.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    FileRecord record = read_record(f);
    if (record.status == FileStatus::kMissing) continue;  // cleared meanwhile
    // No port is given here, so the check runs the other way round from load(): the file name is
    // derived from the record's port and compared with the actual one.
    if (record.read.entry &&
        journal_file_name(record.read.entry->port) != path_to_utf8(f.filename()))
      record.read = not_a_record("its record names another port");
    if (!record.read.entry) {
      tell_unusable(warnings_, f, record);
      continue;
    }
    all.push_back(std::move(*record.read.entry));
  }
  const FileRecord old = read_record(old_file());
  if (old.status != FileStatus::kMissing && !old.read.entry)
    tell_unusable(warnings_, old_file(), old);
  // A usable record in a port's own file wins over the old file's record for the same port, so no
  // port is listed twice on its account.
  if (old.read.entry && std::none_of(all.begin(), all.end(), [&](const JournalEntry& e) {
        return e.port == old.read.entry->port;
      }))
    all.push_back(*old.read.entry);
  std::sort(all.begin(), all.end(),
            [](const JournalEntry& a, const JournalEntry& b) { return a.port < b.port; });
  return all;
}

bool UploadJournal::record(const JournalEntry& entry) const {
  if (folder_.empty()) return false;
  const fs::path target = file(entry.port);
  // Holds only if journal_text() gives nothing; both failing branches below replace it.
  std::string reason = " (the port's or the package's name holds a control character)";
  if (const std::optional<std::string> text = journal_text(entry)) {
    std::error_code error;
    // A folder that already exists is no error here.
    fs::create_directories(folder_, error);
    if (error) {
      reason = system_reason(error);
    } else {
      const ReplaceOutcome outcome = replace_file_durably(target, *text);
      if (outcome.replaced()) return true;
      reason = replace_reason(outcome);
    }
  }
  // A failure is told and returned but not thrown, so the caller can carry on without a journal.
  warnings_ << "Cannot write the upload journal " << path_to_utf8(target) << reason
            << ", so an interrupted upload will not be remembered.\n";
  return false;
}

void UploadJournal::clear(const std::string& port) const {
  if (folder_.empty()) return;
  std::error_code error;
  // The error code keeps remove from throwing and is not looked at; a file that is not there needs
  // no removal.
  fs::remove(file(port), error);
  // The single file of earlier versions goes with the record it holds, and
  // when it holds none at all.
  const FileRecord old = read_record(old_file());
  const bool ours = old.read.entry && old.read.entry->port == port;
  // An old file that cannot be read, or is not a regular file, stays, since it is not known
  // whether it holds another port's record.
  const bool no_record =
      (old.status == FileStatus::kRead && !old.read.entry) || old.status == FileStatus::kTooLarge;
  if (ours || no_record) fs::remove(old_file(), error);
}

}  // namespace kolva

namespace kolva {

JournalKeeper::JournalKeeper(const UploadJournal& journal, JournalEntry entry)
    : journal_(journal), entry_(std::move(entry)) {
  // Written before any event arrives, so an upload cut off without a call to ended() still leaves
  // a record behind.
  record();
}

void JournalKeeper::record() {
  // After one failed write no other is tried, so the warning appears once per keeper and not again
  // at each pass.
  if (writable_) writable_ = journal_.record(entry_);
}

void JournalKeeper::on_event(const UploadEvent& e) {
  // Passes count from 0: with passes_done at 0, the start of pass 0 writes nothing, and the start
  // of pass 1 stores 1, meaning one pass is complete.
  if (e.kind != UploadEvent::kPassStarted || e.pass <= entry_.passes_done) return;
  entry_.passes_done = e.pass;
  record();
}

void JournalKeeper::ended(const UploadResult& result) {
  // All three conditions are needed: a failure at pass 0, block 0 is not a stop and keeps its
  // record.
  const bool nothing_sent =
      result.ending == UploadEnding::kStopped && result.pass == 0 && result.block == 0;
  if (nothing_sent) {
    // Removes the record made on construction, which would otherwise look like an interrupted
    // upload later.
    journal_.clear(entry_.port);
    return;
  }
  // A success waits for the version the device reports (took()).
  if (result.ending == UploadEnding::kSuccess || result.block < 0) return;
  entry_.passes_done = result.pass;
  // Blocks count from 0 in the result and from 1 in the record: an end at block 4 is stored as 5.
  // Negative blocks have returned above.
  entry_.block_reached = result.block + 1;
  record();
}

void JournalKeeper::took() {
  // Does not depend on writable_: an earlier write may have succeeded before a later one failed,
  // and that record has to go too.
  journal_.clear(entry_.port);
}

}  // namespace kolva
