#pragma once
// The window model's surroundings for a test: everything in a scratch folder,
// and the cable searched for only on the ports the test names, never on this
// machine's own.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "form.h"

namespace kolva::testing {

inline FormEnvironment test_environment(const std::filesystem::path& dir,
                                        std::vector<std::string> candidates = {}) {
  FormEnvironment env;
  env.working_dir = dir;
  env.cable_candidates = [candidates = std::move(candidates)] { return candidates; };
  // The connection report reads no part of this machine's system.
  env.system_root = dir / "no-system";
  // The upload journal is kept in the scratch folder, never the user's.
  env.state_dir = dir / "state";
  return env;
}

}  // namespace kolva::testing
