// The upload journal's reader: any text is either a whole record, which
// written again reads back the same, or refused with what is wrong in a few
// words; found as a file (the single file of earlier versions, or a port's
// own), it is taken whole or told in one line, and its port's file name is
// one a file system takes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "upload_journal.h"

namespace {

namespace fs = std::filesystem;
using kolva::fuzz::scratch_dir;

bool plain_text(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

void write_bytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

// One line that names the file and ends the sentence.
bool one_line_about(const std::string& said, const fs::path& file) {
  return said.find('\n') == said.size() - 1 && said.ends_with(", so it is ignored.\n") &&
         said.find(file.string()) != std::string::npos;
}

void check_file_name(const std::string& port) {
  const std::string name = kolva::journal_file_name(port);
  FUZZ_CHECK(name.starts_with("upload-journal-") && name.size() <= 64);
  for (char c : name)
    FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kolva::JournalRead read = kolva::parse_journal(text);
  if (read.entry) {
    FUZZ_CHECK(read.why.empty());
    FUZZ_CHECK(!read.entry->port.empty() && plain_text(read.entry->port));
    FUZZ_CHECK(plain_text(read.entry->started) && plain_text(read.entry->package_version));
    const std::optional<std::string> written = kolva::journal_text(*read.entry);
    FUZZ_CHECK(written.has_value());
    FUZZ_CHECK(kolva::parse_journal(*written).entry == read.entry);
  } else {
    FUZZ_CHECK(!read.why.empty() && plain_text(read.why));
  }
  check_file_name(std::string(text.substr(0, 256)));

  const fs::path folder = scratch_dir() / "state";
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ostringstream said;
  const kolva::UploadJournal journal(folder, said);
  const std::string port = read.entry ? read.entry->port : "/dev/ttyUSB0";

  // As the single file of earlier versions.
  write_bytes(journal.old_file(), text);
  FUZZ_CHECK(journal.load(port) == read.entry);
  FUZZ_CHECK(read.entry ? said.str().empty() : one_line_about(said.str(), journal.old_file()));
  said.str("");
  // As the port's own file, which also hides the older one.
  write_bytes(journal.file(port), text);
  FUZZ_CHECK(journal.load(port) == read.entry);
  FUZZ_CHECK(read.entry ? said.str().empty() : one_line_about(said.str(), journal.file(port)));
  said.str("");
  const std::vector<kolva::JournalEntry> all = journal.load_all();
  FUZZ_CHECK(read.entry ? all.size() == 1 && all.front() == *read.entry : all.empty());
  // A success clears the port's record, and the older file with it.
  journal.clear(port);
  said.str("");
  FUZZ_CHECK(!journal.load(port) && said.str().empty());
  return 0;
}
