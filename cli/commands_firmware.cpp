// `packages` and `flash`: the catalogue and the upload, through the same
// catalogue, package checks and upload routine as the window.
#include <algorithm>
#include <cctype>
#include <compare>
#include <iomanip>

#include "ascii.h"
#include "catalogue.h"
#include "commands.h"
#include "connection.h"
#include "device_code.h"
#include "device_table.h"
#include "firmware_upload.h"
#include "firmware_version.h"
#include "package.h"
#include "package_check.h"
#include "package_signature.h"
#include "platform_error.h"
#include "progress.h"
#include "settings_io.h"
#include "text_escape.h"
#include "trusted_keys.h"
#include "upload_journal.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace kolva::cli {
namespace {

// Lists the firmware packages that fit a device, and uploads one of them to the device on the
// cable. Both commands judge packages against the same key ring; the listing keeps those without a
// refusal, while the upload goes on through device, size and confirmation checks. An upload takes
// its package from the command line or from a journal record of one cut short. It then writes its
// own record, sends the image, reads the device back and settles the record only once the new
// version is seen. Refusals leave as CliError with an exit code and a sentence, so the order of
// the checks decides which one the user reads.
constexpr int kMaxCode = 255;

// Turns a --device argument into a code, or ends the command with a sentence that shows both
// accepted forms, so callers get a valid code and need no check of their own.
std::uint8_t device_code_argument(const std::string& text) {
  const auto code = parse_device_code(text);
  if (!code)
    throw CliError(ExitCode::kBadInput, "\"" + text +
                                            "\" is not a device code: give a number from 0 to "
                                            "255, such as 72, or the device's letter, such as H.");
  return *code;
}

// Takes an int because a package may name a code that does not fit a byte. The range test comes
// before the cast: without it 300 would wrap to 44 and be shown under another device's name.
std::string package_device_name(int code) {
  return code >= 0 && code <= kMaxCode ? device_name(static_cast<std::uint8_t>(code))
                                       : "device code " + std::to_string(code);
}

// How a package's version stands against the device's: "newer", "the same"
// or "older"; nothing when its version is not two numbers (a package whose
// version line the checks let through always has two).
std::optional<std::string> version_comparison(const std::string& package_version,
                                              const DeviceIdentity& device) {
  const std::size_t dot = package_version.find('.');
  // Without a dot there is no minor number to compare, so the caller gets nothing rather than a
  // guess.
  if (dot == std::string::npos) return std::nullopt;
  int major = 0;
  int minor = 0;
  try {
    major = StrToInt(package_version.substr(0, dot));
    minor = StrToInt(package_version.substr(dot + 1));
  } catch (const PlatformError&) {
    // Text that is no number on either side of the dot also counts as not comparable; it does not
    // end the upload.
    return std::nullopt;
  }
  // Compared as numbers, major first and then minor, so a package 1.10 is newer than a device's
  // 1.9, which a comparison of the texts would get wrong.
  const auto order = std::pair{major, minor} <=> std::pair{int{device.major}, int{device.minor}};
  if (order > 0) return "newer";
  if (order < 0) return "older";
  return "the same";
}

// "A", "A and B", "A, B and C", escaped.
std::string port_list(const std::vector<JournalEntry>& records) {
  std::string list;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The joiner is chosen by what follows: the last name gets " and ", the ones before it a
    // comma. With three records, index 1 gets ", " and index 2 gets " and ".
    if (i > 0) list += i + 1 == records.size() ? " and " : ", ";
    list += escaped(records[i].port);
  }
  return list;
}

// The command is quoted with its port, so that following the advice picks exactly one record in
// record_to_run_again.
std::string again_on(const std::string& port) {
  return "`kolva-cli flash --again --port " + escaped(port) + "`";
}

// The record `flash --again` runs: the one of the port given with --port,
// else the only one there is.
JournalEntry record_to_run_again(const Context& context, const UploadJournal& journal) {
  const std::vector<JournalEntry> records = journal.load_all();
  const std::string& port = context.common.port;
  // With --port the name must equal the recorded one character for character. If none does, the
  // sentence depends on what else is recorded: nothing, one upload that can be named outright, or
  // several to choose from.
  if (!port.empty()) {
    for (const JournalEntry& record : records)
      if (record.port == port) return record;
    const std::string none = "No upload on " + escaped(port) + " was cut short";
    if (records.empty())
      throw CliError(ExitCode::kBadInput,
                     none + ", so there is nothing to run again: give the package to flash.");
    if (records.size() == 1)
      throw CliError(ExitCode::kBadInput, none + ", but one on " + port_list(records) +
                                              " was: run " + again_on(records.front().port) +
                                              " to run that one again.");
    throw CliError(ExitCode::kBadInput, none + ", but uploads on " + port_list(records) +
                                            " were: name one of those ports with --port to "
                                            "run its upload again.");
  }
  if (records.empty())
    throw CliError(ExitCode::kBadInput,
                   "No upload was cut short, so there is nothing to run again: give the "
                   "package to flash.");
  // Several records and no --port is ambiguous, so the user has to choose; the first record's port
  // only serves as the example in the sentence.
  if (records.size() > 1)
    throw CliError(ExitCode::kBadInput, "Uploads were cut short on " + port_list(records) +
                                            ": name the port of the one to run again, such as " +
                                            again_on(records.front().port) + ".");
  return records.front();
}

// An empty key id becomes null, so "key_id" is present in each case. The trusted comment is given
// only for kTrusted, and "problem" only for kUnreadable, so a reader of the JSON cannot take an
// unverified comment for a verified one.
nlohmann::json signature_json(const SignatureCheck& check) {
  nlohmann::json json{{"case", signature_case_name(check.kind)}};
  json["key_id"] = check.key_id.empty() ? nlohmann::json(nullptr) : nlohmann::json(check.key_id);
  if (check.kind == SignatureCase::kTrusted) json["trusted_comment"] = check.trusted_comment;
  if (check.kind == SignatureCase::kUnreadable) json["problem"] = check.problem;
  return json;
}

}  // namespace

// Asks on the error stream, which keeps the question out of the command's regular text. Only "y"
// or "yes", in either case and with blanks around it, counts as consent; an empty line or the end
// of the input means no.
bool confirmed(Context& context, const std::string& question) {
  context.output.err() << question << " [y/N] " << std::flush;
  std::string answer;
  std::getline(context.in, answer);
  // Piped input is not echoed by a terminal, so the answer is written out here, which also ends
  // the prompt's line.
  if (!context.env.in_is_terminal) context.output.err() << escaped(answer) << '\n';
  answer = ascii_lower(answer);
  // The "\r" covers input with Windows line ends. For an answer of nothing but blanks the search
  // gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  answer.erase(answer.find_last_not_of(" \t\r") + 1);
  answer.erase(0, answer.find_first_not_of(" \t"));
  return answer == "y" || answer == "yes";
}

// Lists what `flash` would accept for one device. Finding no fitting package is still a success:
// the lists are empty and the result is kDone.
ExitCode run_packages(Context& context, const PackagesOptions& options) {
  const std::filesystem::path dir =
      options.dir.empty() ? context.env.working_dir : in_working_dir(context, options.dir);
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, so a path that
  // cannot be examined gets the same sentence as a missing one.
  if (!std::filesystem::is_directory(dir, error))
    throw CliError(ExitCode::kBadInput, "There is no directory " + path_to_utf8(dir) +
                                            ": give an existing one with --dir.");
  nlohmann::json& json = context.output.result();
  std::uint8_t code = 0;
  // With --device no port is opened, so the listing works without a cable, and "port" is then
  // absent from the JSON. Otherwise the connection lives only inside the else branch and is gone
  // before the packages are read.
  if (!options.device.empty()) {
    code = device_code_argument(options.device);
  } else {
    Connection connection(context);
    code = connection.open_device().code;
    json["port"] = connection.port();
  }

  const KeyRing trusted = load_key_ring(context.env.keys_dir);
  Catalogue catalogue = build_catalogue(dir, code);
  if (catalogue.dir_unreadable)
    throw CliError(ExitCode::kBadInput, "Cannot read the directory " + path_to_utf8(dir) +
                                            ": check that you may list it, or give another "
                                            "with --dir.");
  // Listed only when the whole package would be sent, as `flash` checks it.
  std::vector<CatalogueEntry> whole;
  // Runs parallel to the kept entries: signatures[i] belongs to whole[i], so the two must be
  // appended to together and not reordered separately.
  std::vector<SignatureCheck> signatures;
  for (CatalogueEntry& e : catalogue.entries) {
    const PackageVerdict verdict = judge_package(dir / path_from_utf8(e.file), code, trusted);
    if (const std::optional<std::string> refusal = package_refusal(verdict)) {
      // A refused package moves to the skipped list with its reason, so it shows up beside the
      // files the catalogue had already passed over.
      catalogue.skipped.push_back({e.file, *refusal});
    } else {
      whole.push_back(std::move(e));
      signatures.push_back(verdict.signature);
    }
  }
  catalogue.entries = std::move(whole);
  std::ostream& text = context.output.text();
  json["device_code"] = code;
  json["dir"] = path_to_utf8(dir);
  json["packages"] = nlohmann::json::array();
  json["skipped"] = nlohmann::json::array();
  if (catalogue.entries.empty()) {
    text << "No package in " << path_text(dir) << " fits " << device_name(code) << ".\n";
  } else {
    text << "Packages in " << path_text(dir) << " for " << device_name(code) << ":\n";
  }
  // The minimum widths hold when the list is empty or its texts are short. Widths are measured on
  // the escaped text, since that is what is printed: with "1.10" as the longest version the column
  // stays 7 + 2 = 9 wide.
  std::size_t width = 7;
  std::size_t file_width = 4;
  for (const CatalogueEntry& e : catalogue.entries) {
    width = std::max(width, escaped(e.version).size());
    file_width = std::max(file_width, escaped(e.file).size());
  }
  for (std::size_t i = 0; i < catalogue.entries.size(); ++i) {
    const CatalogueEntry& e = catalogue.entries[i];
    const SignatureCheck& signature = signatures[i];
    text << "  " << std::left << std::setw(static_cast<int>(width + 2)) << escaped(e.version)
         << std::setw(static_cast<int>(file_width + 2)) << escaped(e.file)
         << signature_case_text(signature) << '\n';
    // The JSON gets the raw strings, as escaping is for the terminal only.
    json["packages"].push_back(
        {{"version", e.version}, {"file", e.file}, {"signature", signature_json(signature)}});
  }
  if (!catalogue.skipped.empty()) text << "Skipped:\n";
  for (const SkippedPackage& s : catalogue.skipped) {
    text << "  " << escaped(s.file) << ": " << escaped(s.reason) << '\n';
    json["skipped"].push_back({{"file", s.file}, {"reason", s.reason}});
  }
  return ExitCode::kDone;
}

// Runs one upload from choosing the package to checking the device afterwards. Up to the
// confirmation each refusal leaves the device's firmware untouched; from there on the sentences
// have to say what state the device may be in.
ExitCode run_flash(Context& context, const FlashOptions& options) {
  // Equal values mean that both or neither were given. With --again and a file both sides are
  // true; with neither both are false, and options.again then picks the fitting sentence.
  if (options.again == !options.file.empty())
    throw CliError(ExitCode::kBadInput,
                   options.again ? "Give either a package or --again, not both."
                                 : "The package file is required: give it, or --again to "
                                   "run an upload that was cut short once more.");
  const UploadJournal journal(context.env.state_dir, context.output.err());
  std::optional<JournalEntry> cut_short;
  if (options.again) cut_short = record_to_run_again(context, journal);
  const std::filesystem::path file =
      cut_short ? cut_short->package : in_working_dir(context, options.file);
  const std::string name = path_to_utf8(file.filename());
  // Judged before the port is opened, against the device the package names,
  // and again for the device that answers.
  const KeyRing trusted = load_key_ring(context.env.keys_dir);
  // Not const, because judge_for_device updates this verdict once the connected device is known.
  PackageVerdict package = check_package(file, name, trusted);
  // Before the port is opened: nothing is sent of a package refused here.
  if (options.require_signature) require_trusted_signature(package, name);
  const std::string hash = image_hash(package.image);
  // A repeat must send the same image as the cut-short upload. The hash covers the image, so a
  // file replaced under the same path is caught here, before any port is opened.
  if (cut_short && hash != cut_short->image_hash)
    throw CliError(ExitCode::kBadInput,
                   escaped(path_to_utf8(file)) +
                       " has changed since the upload that was cut short: its "
                       "image is not the one that was being sent, so choose the "
                       "package to flash yourself.");
  Connection connection(context);
  const DeviceIdentity device = connection.open_device();
  // The record belongs to its port: the device on another cable is not the
  // one whose upload was cut short.
  if (cut_short && connection.port() != cut_short->port)
    throw CliError(ExitCode::kBadInput,
                   "The upload that was cut short ran on " + escaped(cut_short->port) +
                       ", but the cable answered on " + escaped(connection.port()) +
                       ", so nothing was sent: run " + again_on(cut_short->port) +
                       " with the device on that cable.");
  // Must come before the tests of package.fault below, which are about the device that answered,
  // not the one the package names.
  judge_for_device(package, device.code);

  // Filled before the remaining refusals, so that the result already holds the package and device
  // facts when one of them throws.
  nlohmann::json& json = context.output.result();
  json["port"] = connection.port();
  json["file"] = path_to_utf8(file);
  json["package_device_code"] = package.device_code;
  json["package_version"] = package.version;
  json["blocks"] = package.blocks;
  json["signature"] = signature_json(package.signature);
  json["device_code"] = device.code;
  json["firmware_before"] = device.version();
  // An image of the wrong size is never sent, --force or not.
  require_fits(package, name);
  // --force lifts only this refusal of a package for another device; the size check above has
  // already run by then.
  if (package.fault == PackageFault::kOtherDevice && !options.force)
    throw CliError(ExitCode::kBadInput,
                   "The package " + escaped(name) + " is made for " +
                       package_device_name(package.device_code) + ", but the connected device is " +
                       device_name(device.code) +
                       ": choose a package for this device (see `kolva-cli packages`), or pass "
                       "--force if you are sure.");
  const std::string what = escaped(name) + " (firmware " + escaped(package.version) + ", " +
                           std::to_string(package.blocks) +
                           (package.blocks == 1 ? " block) to " : " blocks) to ") +
                           device_name(device.code) + " on " + escaped(connection.port());
  // Told before the question, so that a downgrade or a repeat is no surprise.
  const std::optional<std::string> compared = version_comparison(package.version, device);
  // Null when the package's version is not two numbers; the sentence about newer or older is then
  // left out.
  json["package_is"] = compared ? nlohmann::json(*compared) : nlohmann::json(nullptr);
  if (compared)
    context.output.text() << "Firmware " << escaped(package.version) << " is "
                          << (*compared == "the same" ? "the same as" : *compared + " than")
                          << " the device's " << device.version() << ".\n"
                          << std::flush;
  context.output.text() << "The package is " << signature_case_text(package.signature) << ".\n"
                        << std::flush;
  connection.flush_trace();
  // --yes short-circuits the test, so nothing is read from the input.
  if (!options.yes &&
      !confirmed(context, "Upload " + what + ", replacing firmware " + device.version() + "?"))
    throw CliError(ExitCode::kBadInput,
                   "Nothing was sent, as the upload was not confirmed: answer y, or pass --yes.");

  std::ostream& text = context.output.text();
  text << "Uploading " << what << ".\n" << std::flush;
  // Recorded before the first block, so that a run cut short can be told and
  // repeated (`flash --again`).
  std::error_code absolute_error;
  // Stored as an absolute path so that --again finds the package from another working directory;
  // if it cannot be worked out, the path is kept as given.
  const std::filesystem::path absolute = std::filesystem::absolute(file, absolute_error);
  // Holds what a later run needs to recognise the upload: the port, the version before it, and the
  // hash that --again compares with the file.
  JournalEntry entry{.device_code = device.code,
                     .port = connection.port(),
                     .major_before = device.major,
                     .minor_before = device.minor,
                     .package = absolute_error ? file : absolute,
                     .package_version = package.version,
                     .image_hash = hash,
                     .started = utc_now_text()};
  JournalKeeper keeper(journal, std::move(entry));
  // A moving bar is drawn only on a terminal, and not together with --trace, whose lines would
  // break it up.
  ProgressBar bar(context.output.err(), context.env.err_is_terminal && !context.common.trace);
  const UploadResult result =
      upload_image(connection.com(), package.image, [&](const UploadEvent& e) {
        connection.flush_trace();
        keeper.on_event(e);
        bar.on_event(e);
      });
  bar.finish();
  // The journal learns of the ending before any of the throws below can leave the function.
  keeper.ended(result);
  json["retries"] = bar.retries();
  json["elapsed_s"] = bar.elapsed_s();
  const std::string where = block_place(result);
  if (result.ending == UploadEnding::kStopped) {
    const int signal = context.env.interrupted();
    // Passes and blocks count from 0. Pass 0, block 0 means nothing went out; pass 0, block 12
    // means part of the image did; pass 1 means the device got the whole image once and its repeat
    // was cut off.
    const std::string held = result.pass == 0 && result.block == 0
                                 ? "nothing was sent, the device's firmware is as it was"
                             : result.pass == 0
                                 ? "the device may hold only part of the new firmware: run the "
                                   "same flash again before using it"
                                 : "the device got the new firmware once, not twice: run the same "
                                   "flash again before using it";
    throw CliError(interrupted_exit(signal),
                   "Stopped by " + signal_name(signal) + " before " + where +
                       ", with the frame on the wire sent whole; " + held + ".");
  }
  // With the port gone there is nothing to read back, so this ending leaves before the reads
  // below. Other block failures go on to them.
  if (result.ending == UploadEnding::kBlockFailure && result.outcome == Outcome::kPortGone)
    throw CliError(ExitCode::kNoDevice,
                   connection.cable_gone("sending " + where) +
                       " The device may hold only part of the new firmware: run the same flash "
                       "again once the cable is back.");

  // Whatever the ending, the version and the settings are read again, as the
  // window does, so that the user sees what the device now holds.
  const FirmwareVersionRead version = read_firmware_version(connection.com(), ReadFault::kGoOn);
  const std::vector<SettingValue> settings =
      read_settings(connection.com(), all_settings(), ReadFault::kGoOn).values();
  const bool version_read = version.answered();
  // The code is the one from before the upload; only the version numbers are new. They mean
  // something only when version_read is true, so each use below tests it first.
  const DeviceIdentity after{device.code, version.version().major, version.version().minor};
  text << std::left << std::setw(kLabelWidth) << "firmware"
       << (version_read ? after.version() : "unknown (the device did not answer)") << '\n';
  json["firmware"] = version_read ? nlohmann::json(after.version()) : nlohmann::json(nullptr);
  // The "settings" key is created by this access, so it is missing from the JSON when the version
  // is unknown or the device has no settings.
  if (version_read && after.has_settings()) show_settings(settings, text, json["settings"]);

  if (result.ending == UploadEnding::kSuccess) {
    // Every block was acknowledged; the version the device reports tells
    // whether it runs the package. The record stays while that is not known,
    // for the next identification (or `flash --again`) to settle.
    const FirmwareVersion now = after.firmware();
    if (!version_read) return ExitCode::kDone;
    // Only kUnchanged counts as a failure here; any other verdict goes on to took().
    if (version_after_upload(device.firmware(), now, package_firmware_version(package.version)) ==
        VersionAfterUpload::kUnchanged)
      throw CliError(ExitCode::kRefused,
                     "After the upload " +
                         not_the_packages_version("the device", now, escaped(package.version)) +
                         ", so the new firmware did not take: run the same flash again, and if "
                         "it stays so, check that the package is meant for this device.");
    keeper.took();
    return ExitCode::kDone;
  }
  // Only a failed block with the port still there gets this far, as the other endings have
  // returned or thrown.
  std::string why = block_failure_text(result, "the device", true);
  why.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(why.front())));
  // At least one refusal shows that the device answered and said no; without any, the failure is
  // reported as a device that could not be reached.
  throw CliError(result.refused > 0 ? ExitCode::kRefused : ExitCode::kNoDevice,
                 why +
                     ", so the upload stopped and the device may be left without working "
                     "firmware: check the cable and the power, then run the same flash again.");
}

}  // namespace kolva::cli
