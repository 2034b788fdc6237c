#pragma once
// What a command hands back: an exit code, a result for `--json`, and, when
// it fails, one sentence saying what happened and what to try.
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kolva::cli {

enum class ExitCode : int {
  kDone = 0,
  kRefused = 1,   // the device refused, or a read-back differed
  kNoDevice = 2,  // no cable, or no device behind it
  kBadInput = 3,  // a bad package, file or argument
  kFault = 70,    // a fault in kolva-cli itself (an unexpected exception): to be reported
  // 128 + the signal's number: stopped by SIGHUP (129), Ctrl-C (130) or SIGTERM (143).
};

ExitCode interrupted_exit(int signal);
// "Ctrl-C" or "a termination signal", for the sentence.
std::string signal_name(int signal);
// The code a command that ends with `code` ends with when `signal` (0: none)
// came while it ran: one that got to its end or reported the signal itself
// keeps its code; one that failed after it failed because of it.
ExitCode exit_after(ExitCode code, int signal);

// Ends a command early; run_cli prints the sentence and returns the code.
class CliError : public std::runtime_error {
 public:
  CliError(ExitCode code, const std::string& sentence)
      : std::runtime_error(sentence), code_(code), sentence_(sentence) {}
  ExitCode code() const { return code_; }
  // The whole sentence: what() ends at a NUL that a value from a file put in it.
  const std::string& sentence() const { return sentence_; }

 private:
  ExitCode code_;
  std::string sentence_;
};

// Text goes to `out` as the command goes; with `--json` the text is dropped
// and one object is printed at the end instead. Failures and prompts go to
// `err` either way, so that standard output stays machine-readable.
class Output {
 public:
  Output(std::ostream& out, std::ostream& err, bool json);

  bool json() const { return json_; }
  // The stream for text results: `out`, or a sink in JSON mode.
  std::ostream& text();
  std::ostream& err() { return err_; }
  // Standard output itself, for a command that prints a JSON object per line
  // as it goes (the station's units).
  std::ostream& out() { return out_; }
  // The JSON result the command builds up.
  nlohmann::json& result() { return result_; }

  // Prints the failure sentence (if any) and, in JSON mode, the object with
  // "ok", "exit_code" and "error"; returns the process exit code. The
  // sentence is escaped here (see escaped()), so the names and values it
  // holds, from files, the system and the command line, go into it as they are.
  int finish(ExitCode code, const std::string& failure = {});
  // Whether some of the output could not be written.
  bool lost() const { return !out_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  bool json_;
  nlohmann::json result_ = nlohmann::json::object();
  std::ostream sink_{nullptr};
};

}  // namespace kolva::cli
