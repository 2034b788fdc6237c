#include <unistd.h>

#include "process.h"

namespace kolva::cli {

std::vector<std::string> process_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool is_terminal(StdStream stream) {
  return isatty(stream == StdStream::kIn ? STDIN_FILENO : STDERR_FILENO) != 0;
}

// Terminals here take the bytes as they are.
Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

}  // namespace kolva::cli
