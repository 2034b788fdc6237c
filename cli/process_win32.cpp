#include <windows.h>

#include <shellapi.h>

#include "process.h"
#include "utf16.h"

namespace kolva::cli {

std::vector<std::string> process_arguments(int argc, char** argv) {
  // The narrow `argv` holds the ANSI code page's idea of each argument: a
  // Cyrillic name under code page 1252 is lost to question marks.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8_of(wide[i]));
  LocalFree(wide);
  return args;
}

// Only a console has a console mode. _isatty() is true for any character
// device, NUL among them, so output thrown away would still be redrawn and
// a prompt read from NUL taken for the user's.
bool is_terminal(StdStream stream) {
  const HANDLE h = GetStdHandle(stream == StdStream::kIn ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The mode stays on for the process's life, as the console is the tool's
// while it runs.
bool takes_escapes(StdStream stream) {
  const HANDLE h = GetStdHandle(stream == StdStream::kIn ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || GetConsoleMode(h, &mode) == 0) return false;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console belongs to the user's shell too: its code page is put back.
Utf8Console::Utf8Console() {
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    previous_code_page_ = current;
}

Utf8Console::~Utf8Console() {
  if (previous_code_page_ != 0) SetConsoleOutputCP(previous_code_page_);
}

// Windows hands out handles, not the lowest free number: a port opened while
// a standard handle is missing can never take its place.
void reopen_closed_standard_streams() {}

bool output_is_pipe() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_PIPE;
}

}  // namespace kolva::cli
