// kolva-cli: the command-line front end. Everything but the process's own
// streams and working directory is in run_cli.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "interrupt.h"
#include "run_cli.h"

namespace {

constexpr int kStdin = 0;
constexpr int kStderr = 2;

bool is_terminal(int fd) {
#ifdef _WIN32
  return _isatty(fd) != 0;
#else
  return isatty(fd) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  kolva::cli::CliEnvironment env;
  std::error_code error;
  env.working_dir = std::filesystem::current_path(error);
  env.err_is_terminal = is_terminal(kStderr);
  env.in_is_terminal = is_terminal(kStdin);
  const kolva::cli::InterruptHandlers interrupts;
  env.interrupted = &kolva::cli::InterruptHandlers::received;
  return kolva::cli::run_cli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                             std::cin, env);
}
