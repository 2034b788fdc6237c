/*
 * Opens the log through StationLog and turns the outcome into words for the user. A failure
 * becomes a CliError with the bad-input exit code and ends the run's start; a log that was mended
 * or upgraded gets a notice on the error stream, and the run goes on. The result of open is
 * settled first, so that repair and upgraded_rows are asked only of a log that did open. The
 * caller's StationLog is what holds the open log afterwards.
 */
#include "station_log_open.h"

#include "output.h"
#include "system_error.h"
#include "text_escape.h"
#include "utf8_path.h"

namespace kolva::cli {

void open_station_log(Context& context, StationLog& log, const std::filesystem::path& file,
                      const std::string& station) {
  const std::string name = path_text(file);
  // There is no default: a StationLogOpen value without a case here would run on to the notices
  // below as if the log had opened, so each failure needs a case that throws.
  switch (log.open(file, station)) {
    case StationLogOpen::kOpened:
      break;
    case StationLogOpen::kOtherHeader:
      throw CliError(ExitCode::kBadInput,
                     name +
                         " is not a station log of this tool (its first line is another "
                         "header), so nothing was appended to it: give another file with --log.");
    case StationLogOpen::kNotAFile:
      throw CliError(ExitCode::kBadInput,
                     name + " is not a regular file: give a file for the station log with --log.");
    case StationLogOpen::kReadOnly:
      throw CliError(ExitCode::kBadInput,
                     "Cannot write the station log " + name +
                         ", which is read-only: make it writable, or give another file with "
                         "--log.");
    case StationLogOpen::kInUse:
      throw CliError(ExitCode::kBadInput,
                     "The station log " + name +
                         " is held by another kolva-cli station running now (one with --database "
                         "sends its rows itself): give each station a log of its own with --log.");
    case StationLogOpen::kDamagedEnd:
      throw CliError(ExitCode::kBadInput,
                     "The station log " + name +
                         " ends in text that is neither whole rows nor one cut-off row (a quote "
                         "left open further up?), so it was left as it is: mend its end, or "
                         "give another file with --log.");
    case StationLogOpen::kCannotWrite:
      // A full disk is told apart because its remedy differs: the folder and its rights may be in
      // order then, so the advice is to free space and not to check them.
      if (is_disk_full(log.error()))
        throw CliError(ExitCode::kBadInput, "Cannot write the station log " + name + " (" +
                                                system_error_text(log.error()) +
                                                "): free some space, or give a file on another "
                                                "disk with --log.");
      throw CliError(ExitCode::kBadInput,
                     "Cannot write the station log " + name + system_reason(log.error()) +
                         ": check that its folder is there and that you may write to it, or "
                         "give another file with --log.");
  }
  // At most one of these notices is written, and neither stops the run, since the log is open by
  // now.
  switch (log.repair()) {
    case LogRepair::kNone:
      break;
    case LogRepair::kRemovedCutRow:
      context.output.err() << "The last row of " << name
                           << " was cut off part-way (the station did not end cleanly), so that "
                              "part of a row was removed; the whole rows before it are kept.\n";
      break;
    case LogRepair::kCompletedLineEnd:
      context.output.err() << "The last row of " << name
                           << " was whole but lacked its line end, which was added; the row is "
                              "kept.\n";
      break;
  }
  // Asked apart from the repair, so one opening can print both notices. The test is whether a
  // count is there, not its size: an upgraded log with 0 rows is told too.
  if (const std::optional<int> rows = log.upgraded_rows())
    context.output.err() << name << " had the columns of an older kolva-cli: its " << *rows
                         << " rows were kept and each got a unit id and the station "
                         << escaped(station) << ".\n";
}

}  // namespace kolva::cli
