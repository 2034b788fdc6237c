/*
 * Turns a command's outcome and a signal into its exit code, and prints the failure sentence and,
 * with --json, the one object; finish comes last, since result_ is written out only there.
 */
#include "output.h"

#include <csignal>

#include "text_escape.h"

namespace kolva::cli {

ExitCode interrupted_exit(int signal) {
  return static_cast<ExitCode>(128 + signal);
}

std::string signal_name(int signal) {
  if (signal == SIGINT) return "Ctrl-C";
#ifdef SIGHUP
  if (signal == SIGHUP) return "a hang-up signal (the terminal or session closed)";
#endif
  return "a termination signal";
}

ExitCode exit_after(ExitCode code, int signal) {
  // In ExitCode only the signal codes lie above 128 (130 for Ctrl-C, while kFault is 70), so such
  // a code already tells of a signal.
  const bool reported = static_cast<int>(code) > 128;
  if (signal == 0 || reported || code == ExitCode::kDone) return code;
  return interrupted_exit(signal);
}

Output::Output(std::ostream& out, std::ostream& err, bool json)
    : out_(out), err_(err), json_(json) {}

std::ostream& Output::text() {
  return json_ ? sink_ : out_;
}

int Output::finish(ExitCode code, const std::string& failure) {
  const std::string sentence = escaped(failure);
  if (!sentence.empty()) err_ << sentence << '\n';
  if (json_) {
    result_["ok"] = code == ExitCode::kDone;
    result_["exit_code"] = static_cast<int>(code);
    if (!sentence.empty()) result_["error"] = sentence;
    // Texts from files and devices may hold bytes that are not UTF-8.
    out_ << result_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  // Flushed before returning, so that a failed write shows in lost(), which run_cli asks next.
  out_.flush();
  return static_cast<int>(code);
}

}  // namespace kolva::cli
