#pragma once
// The files a command reads and writes (a backup, "KVAT.ini") are looked at
// before they are opened: a FIFO blocks its opener until another process
// opens the other end, and a device or a directory is no place for settings.
// Each check ends the command (CliError kBadInput) with one sentence.
#include <filesystem>
#include <string>

#include "durable_file.h"
#include "ini_file.h"

namespace kolva::cli {

// `file` must be there and be a regular file.
void require_input_file(const std::filesystem::path& file);
// `file` need not be there, but when it is, it must be a regular file;
// `hint` says what to do otherwise ("remove it, or ...").
void require_regular_if_present(const std::filesystem::path& file, const std::string& hint);
// `file` must be missing or a regular file that may be written.
void require_output_file(const std::filesystem::path& file);
// The settings file "KVAT.ini" at `file`, when it is there, must read as
// text: one that cannot be read is reported before any port is opened.
// Gives the read, for the port it records.
IniText require_readable_ini(const std::filesystem::path& file);
// The same, and `file` must be a place to record the port: never a link to a
// file of another name, nor a file that may not be written.
void require_ini_to_write(const std::filesystem::path& file);
// Ends the command with the sentence for a replace of `file` that gave
// `outcome`, with what the system said when it said something.
[[noreturn]] void fail_write(const std::filesystem::path& file, const ReplaceOutcome& outcome);

}  // namespace kolva::cli
