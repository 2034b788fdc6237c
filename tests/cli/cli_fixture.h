#pragma once
// Runs the command line in-process against a simulated cable and device, in
// a fresh working directory.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_cli.h"
#include "scratch_state_home.h"
#include "simulator.h"
#include "temp_dir.h"
#include "wire_log.h"

namespace kolva::testing {

struct CliRun {
  int code = 0;
  std::string out;
  std::string err;
  nlohmann::json json() const { return nlohmann::json::parse(out); }
};

// Exit codes, as the tool documents them.
inline constexpr int kDone = 0;
inline constexpr int kRefused = 1;
inline constexpr int kNoDevice = 2;
inline constexpr int kBadInput = 3;

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    env_.working_dir = dir_.path();
    env_.state_dir = state_.path() / "kolva-prog";
    env_.list_ports = [this] { return ports_; };
    // Failures are explained without reading this machine's system.
    env_.system_root = dir_.path() / "no-system";
  }

  // The simulator, which is also the one port the system lists.
  sim::Simulator& start_sim(sim::Options options = {}) {
    sim_ = std::make_unique<sim::Simulator>(std::move(options));
    ports_ = {{sim_->port(), "Simulated cable"}};
    return *sim_;
  }
  sim::Simulator& sim() { return *sim_; }

  CliRun run(const std::vector<std::string>& args, const std::string& input = "") {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    CliRun result;
    result.code = cli::run_cli(args, out, err, in, env_);
    result.out = out.str();
    result.err = err.str();
    return result;
  }
  // The same with --port naming the simulator's port.
  CliRun run_on_sim(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("--port");
    args.push_back(sim().port());
    return run(args, input);
  }

  TempDir dir_;
  TempDir state_;                // the user's state folder, apart from the working directory
  std::vector<PortInfo> ports_;  // what the system lists
  cli::CliEnvironment env_;
  std::unique_ptr<sim::Simulator> sim_;
};

// One sentence on one line: what a failure prints.
inline bool one_sentence(const std::string& err) {
  return !err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1 &&
         err[err.size() - 2] == '.';
}

inline std::string last_line(const std::string& text) {
  const std::string body = text.substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
  return body.substr(body.rfind('\n') + 1);
}

}  // namespace kolva::testing
