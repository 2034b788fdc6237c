#pragma once
// The built kolva-cli as a process of its own, for what only a real process
// shows: its signal handlers, and its standard streams as the system hands
// them over.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace kolva::testing {

// Runs the built tool on `args` in the working directory with standard input
// on the null device, standard output and error as `out` and `err` (file
// descriptors the child takes over).
inline pid_t spawn_cli(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       int out, int err) {
  const pid_t child = fork();
  if (child != 0) return child;
  const int null = open("/dev/null", O_RDWR);
  if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
  dup2(null, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  std::vector<char*> argv = {const_cast<char*>(KOLVA_CLI_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(KOLVA_CLI_PATH, argv.data());
  _exit(127);
}

// A child that a failed assertion leaves running is killed when the test
// ends, so that no tool outlives its test.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

  // Whether the child has ended; its wait status in `status` when it has.
  bool ended(int& status) {
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_;
};

}  // namespace kolva::testing
