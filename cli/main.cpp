// kolva-cli: the command-line front end. Everything but the process's own
// streams and working directory is in run_cli.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "interrupt.h"
#include "run_cli.h"

namespace {

#ifdef _WIN32
constexpr DWORD kStdin = STD_INPUT_HANDLE;
constexpr DWORD kStderr = STD_ERROR_HANDLE;

// Only a console has a console mode. _isatty() is true for any character
// device, NUL among them, so output thrown away would still be redrawn and
// a prompt read from NUL taken for the user's.
bool is_terminal(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}
#else
constexpr int kStdin = STDIN_FILENO;
constexpr int kStderr = STDERR_FILENO;

bool is_terminal(int fd) {
  return isatty(fd) != 0;
}
#endif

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
