#pragma once
// A program run as a child process, as a user starts it: its own arguments
// and environment, its output into files. Ended (SIGKILL) with the object if
// it still runs.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kolva::testing {

class ChildProcess {
 public:
  struct Spec {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::filesystem::path dir;      // its working directory; empty: this one
    // Set in the child's environment on top of this process's; an empty
    // value removes the variable.
    std::map<std::string, std::string> env;
    std::filesystem::path out = "/dev/null";  // standard output
    std::filesystem::path err = "/dev/null";  // standard error
  };

  explicit ChildProcess(const Spec& spec);  // throws when it cannot start
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for it to end: its exit code, or 128 + the signal that ended it.
  int wait();
  void signal(int number) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs the program to its end: its exit code (as ChildProcess::wait).
int run_program(const ChildProcess::Spec& spec);

}  // namespace kolva::testing
