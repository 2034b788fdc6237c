#pragma once
// What kolva-cli takes from its process, where systems differ
// (process_posix.cpp, process_win32.cpp): the arguments as UTF-8 text,
// whether a standard stream is the user's terminal, and a console that shows
// UTF-8 text, and the standard streams as the system hands them over.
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
// Whether the terminal moves the cursor by escape sequences; a Windows
// console is asked to, and an older one that cannot says no.
bool takes_escapes(StdStream stream);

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

// A standard stream closed at start is opened on the null device, before
// anything else is opened: else the next file opened (the serial port) would
// get its number, and output meant for the terminal would go to the device.
void reopen_closed_standard_streams();

// Whether standard output is a pipe (or a socket): a reader that goes away
// early then only means that the rest of the output is not wanted, while a
// file or device that refuses a write is a failure.
bool output_is_pipe();

}  // namespace kolva::cli
