/*
 * Looks at what a path names before a command reads or writes it, and turns a bad answer into a
 * CliError with kBadInput. The checks build on one another: require_ini_to_write runs
 * require_readable_ini, rules out a link to a file of another name and ends with
 * require_output_file, which hands a failed replace_check to fail_write. A check that returns lets
 * the command go on; one that throws ends it. No state is kept between calls.
 */
#include "file_checks.h"

#include "ini_file.h"
#include "output.h"
#include "system_error.h"
#include "utf8_path.h"

namespace kolva::cli {
namespace {

namespace fs = std::filesystem;

// The words follow "is" in the sentence of not_regular, so each phrase has to fit there as it
// stands.
std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "no regular file";
  }
}

// Follows links: what counts is the file a link names.
fs::file_type type_of(const fs::path& file) {
  std::error_code error;
  // This overload reports a failure through the error code and the type and does not throw for it.
  // The code is dropped here, so require_input_file, which wants the system's reason, asks by
  // itself.
  return fs::status(file, error).type();
}

CliError not_regular(const fs::path& file, fs::file_type type, const std::string& hint) {
  return CliError(ExitCode::kBadInput, path_to_utf8(file) + " is " + kind_of(type) +
                                           ", not a regular file: " + hint + ".");
}

}  // namespace

void require_input_file(const fs::path& file) {
  std::error_code error;
  const fs::file_type type = fs::status(file, error).type();
  if (type == fs::file_type::not_found || type == fs::file_type::none) {
    // What the system said: no such file, no access to its folder, ...
    const std::string reason = system_reason(error);
    throw CliError(ExitCode::kBadInput, "Cannot read " + path_to_utf8(file) + reason +
                                            ": check the file's name and that you may read it.");
  }
  // A link to a regular file passes, since status() follows it.
  if (type != fs::file_type::regular) throw not_regular(file, type, "give the name of a file");
}

void require_regular_if_present(const fs::path& file, const std::string& hint) {
  const fs::file_type type = type_of(file);
  // `none`: it could not be looked at; reading it will find nothing either.
  if (type != fs::file_type::not_found && type != fs::file_type::none &&
      type != fs::file_type::regular)
    throw not_regular(file, type, hint);
}

IniText require_readable_ini(const fs::path& file) {
  IniText read = IniText::read(file);
  const std::optional<IniFault> fault = read.fault();
  if (!fault) return read;
  std::string why;
  switch (*fault) {
    case IniFault::kNotAFile:
      throw not_regular(file, type_of(file), "remove it, or give the port with --port");
    case IniFault::kDanglingLink: {
      // With an error code read_symlink gives an empty path on failure, so the sentence below is
      // still thrown instead of a filesystem_error.
      std::error_code error;
      why =
          "it is a link to " + path_to_utf8(fs::read_symlink(file, error)) + ", which is not there";
      break;
    }
    case IniFault::kTooLarge:
      why = "it is far larger than a settings file";
      break;
    case IniFault::kUnreadable:
      why = "you may not read it";
      break;
    case IniFault::kNulByte:
      why = "it holds a NUL byte, so it is no text file";
      break;
    case IniFault::kNotText:
      why = "it holds control characters, so it is no text file";
      break;
  }
  // `why` is a bare clause without a full stop: kTooLarge gives "...: it is far larger than a
  // settings file; mend or remove it, ...".
  throw CliError(ExitCode::kBadInput, "Cannot read the port from " + path_to_utf8(file) + ": " +
                                          why +
                                          "; mend or remove it, or give the port with --port.");
}

void require_ini_to_write(const fs::path& file) {
  // Only the throw matters here; the text read is dropped. The fault kDanglingLink already ends in
  // this call, before the link check below.
  require_readable_ini(file);
  if (links_elsewhere(file)) {
    std::error_code error;
    throw CliError(ExitCode::kBadInput,
                   path_to_utf8(file) + " is a link to " +
                       path_to_utf8(fs::read_symlink(file, error)) +
                       ", a file of another name, so the port is not recorded through it: "
                       "remove the link, or let it name a file called " +
                       path_to_utf8(file.filename()) + ".");
  }
  require_output_file(file);
}

void require_output_file(const fs::path& file) {
  const ReplaceOutcome check = replace_check(file);
  if (!check.replaced()) fail_write(file, check);
}

void fail_write(const fs::path& file, const ReplaceOutcome& outcome) {
  // Two results have a sentence of their own; the rest go on to the system's error below. Each
  // path ends in a throw, as [[noreturn]] demands.
  switch (outcome.result) {
    case ReplaceResult::kNotAFile:
      throw not_regular(file, type_of(file), "give the name of a file to write");
    case ReplaceResult::kReadOnly:
      throw CliError(ExitCode::kBadInput,
                     "Unable to write to " + path_to_utf8(file) +
                         ", which is read-only: make it writable, or choose another file.");
    default:
      break;
  }
  // Asked before the general sentence, whose advice to choose another directory would not help on
  // the same full disk.
  if (is_disk_full(outcome.error))
    throw CliError(ExitCode::kBadInput,
                   "Unable to write to " + path_to_utf8(file) + " (" +
                       system_error_text(outcome.error) +
                       "): free some space, or choose a file on another disk.");
  const std::string reason = system_reason(outcome.error);
  throw CliError(ExitCode::kBadInput, "Unable to write to " + path_to_utf8(file) + reason +
                                          ": choose a file in a directory you may write to.");
}

}  // namespace kolva::cli
