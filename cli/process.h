#pragma once
// What kolva-cli takes from its process, where systems differ
// (process_posix.cpp, process_win32.cpp): the arguments as UTF-8 text,
// whether a standard stream is the user's terminal, and a console that shows
// UTF-8 text.
#include <string>
#include <vector>

namespace kolva::cli {

// The arguments without the program's name, in UTF-8. On Windows they are
// taken from the wide command line, so that a name beyond the ANSI code page
// arrives as the user wrote it; `argv` is used elsewhere.
std::vector<std::string> process_arguments(int argc, char** argv);

enum class StdStream { kIn, kErr };
// Whether the stream is the user's terminal (on Windows: a console).
bool is_terminal(StdStream stream);

// While it lives, a Windows console shows the tool's UTF-8 output as text;
// the console's own code page comes back at the end. Nothing on POSIX.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  unsigned previous_code_page_ = 0;  // 0: nothing was changed
};

}  // namespace kolva::cli
