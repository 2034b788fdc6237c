// kolva-cli: the command-line front end. Everything but the process's own
// streams and working directory is in run_cli.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "exit_watch.h"
#include "interrupt.h"
#include "process.h"
#include "run_cli.h"
#include "trusted_keys_folder.h"
#include "upload_journal.h"

int main(int argc, char** argv) {
  // Before anything else is opened, the serial port above all.
  kolva::cli::reopen_closed_standard_streams();
  const kolva::cli::Utf8Console console;
  kolva::cli::CliEnvironment env;
  env.out_is_pipe = kolva::cli::output_is_pipe();
  std::error_code error;
  env.working_dir = std::filesystem::current_path(error);
  env.state_dir = kolva::state_folder().value_or(std::filesystem::path());
  env.keys_dir = kolva::trusted_keys_folder().value_or(std::filesystem::path());
  env.err_is_terminal = kolva::cli::is_terminal(kolva::cli::StdStream::kErr);
  env.in_is_terminal = kolva::cli::is_terminal(kolva::cli::StdStream::kIn);
  env.err_takes_ansi =
      env.err_is_terminal && kolva::cli::takes_escapes(kolva::cli::StdStream::kErr);
  const kolva::cli::InterruptHandlers interrupts;
  env.interrupted = &kolva::cli::InterruptHandlers::received;
  kolva::cli::ExitWatch exit_watch;
  env.on_work_done = [&exit_watch](int code) { exit_watch.work_done(code); };
#ifdef KOLVA_CLI_TEST_HOOKS
  // The tests' build only: ends the process where a crash would hurt most.
  if (std::getenv("KOLVA_TEST_END_AFTER_COMMIT"))
    env.after_durable_commit = [] { std::_Exit(KOLVA_CLI_TEST_HOOKS); };
#endif
  const int code = kolva::cli::run_cli(kolva::cli::process_arguments(argc, argv), std::cout,
                                       std::cerr, std::cin, env);
  // Stuck output blocks here (or in run_cli); the watch ends the process then.
  std::cout.flush();
  std::cerr.flush();
  exit_watch.output_done();
  return code;
}
