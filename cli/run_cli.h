#pragma once
// The command-line tool as a function, so that tests run it in-process.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "port_list.h"
#include "serial_port.h"

namespace kolva::cli {

// What the tool takes from the system; tests put a simulator's port here.
struct CliEnvironment {
  std::filesystem::path working_dir;  // where "KVAT.ini" and the packages are
  // The user's state folder, where the journal of an upload in progress is
  // kept; empty: none is kept.
  std::filesystem::path state_dir;
  // The folder of the public keys the user trusts to sign packages; empty:
  // only the keys the build carries are trusted.
  std::filesystem::path keys_dir;
  std::function<std::vector<PortInfo>()> list_ports = list_serial_ports;
  PortOpener opener = open_serial_port;
  // Where the system is read to explain a port that failed (see port_doctor.h).
  std::filesystem::path system_root = "/";
  bool err_is_terminal = false;  // the progress bar redraws one line in place
  bool in_is_terminal = false;   // else an answer read is echoed after its question
  // A pipe whose reader goes away only drops the output; a file that cannot
  // be written (a full disk) fails the command.
  bool out_is_pipe = false;
  // The terminal on standard error moves the cursor by escape sequences (the
  // station redraws its lines in place); a console that does not gets a line
  // per event instead.
  bool err_takes_ansi = true;
  // The signal (Ctrl-C, SIGTERM) that asked the command to stop; 0 while none has.
  std::function<int()> interrupted = [] { return 0; };
  // Told, by a command whose output goes on from other threads (the
  // station), once its work is over and on disk, with the exit code it is to
  // end with: the process may end with that code should its output stay
  // stuck (see exit_watch.h).
  std::function<void(int code)> on_work_done = [](int) {};
  // Called by the station's sender once rows are on the database's disk and
  // before that is recorded; only a build for the tests sets it (to end the
  // process there, as a crash would).
  std::function<void()> after_durable_commit;
};

// `args` without the program's name. Returns the exit code (see ExitCode).
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            std::istream& in, const CliEnvironment& env);

}  // namespace kolva::cli
