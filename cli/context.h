#pragma once
// What every command is given: the options all of them share, the system, and
// where its results go.
#include <chrono>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>

#include "ini_file.h"
#include "output.h"
#include "run_cli.h"
#include "utf8_path.h"

namespace kolva::cli {

struct CommonOptions {
  std::string port;  // empty: the recorded port, else a cable search
  bool json = false;
  bool trace = false;
};

struct Context {
  const CliEnvironment& env;
  const CommonOptions& common;
  Output& output;
  std::istream& in;
  std::chrono::steady_clock::time_point start;
  // "KVAT.ini" as it was read before a command that takes the port recorded
  // there began; nothing for the others.
  std::optional<IniText> ini = std::nullopt;
};

// A file named on the command line: relative names are taken from the working
// directory, an absolute one as it is. Names are UTF-8, as the arguments are.
inline std::filesystem::path in_working_dir(const Context& context, const std::string& name) {
  return context.env.working_dir / path_from_utf8(name);
}

}  // namespace kolva::cli
