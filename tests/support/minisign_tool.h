#pragma once
// Keys and signatures made by Debian's `minisign` itself, as a maker makes
// them, so that the tests read the real tool's files and not our idea of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"

namespace kolva::testing {

inline const std::string kMinisign = "/usr/bin/minisign";

// Runs minisign with `args`; true when it succeeded.
inline bool minisign(std::vector<std::string> args, const std::filesystem::path& dir) {
  args.insert(args.begin(), kMinisign);
  return run_program({.argv = args,
                      .dir = dir,
                      .out = dir / "minisign.out",
                      .err = dir / "minisign.err"}) == 0;
}

// A key pair without a password, as `minisign -G -W` makes it: NAME.pub and
// NAME.key in `dir`.
struct MinisignKey {
  std::filesystem::path pub;
  std::filesystem::path secret;
  // The key id as the tool shows it: 16 hex digits. minisign's own comment
  // drops leading zeros (one key in sixteen), so it is padded here.
  std::string id;
  std::string comment;  // the public key file's untrusted comment, as minisign wrote it

  static MinisignKey make(const std::filesystem::path& dir, const std::string& name) {
    MinisignKey key{dir / (name + ".pub"), dir / (name + ".key"), {}, {}};
    EXPECT_TRUE(
        minisign({"-G", "-W", "-f", "-p", key.pub.string(), "-s", key.secret.string()}, dir));
    std::ifstream in(key.pub);
    std::string line;
    std::getline(in, line);
    key.comment = line.substr(line.find(": ") + 2);
    key.id = line.substr(line.rfind(' ') + 1);
    key.id.insert(0, 16 - std::min<std::size_t>(key.id.size(), 16), '0');
    return key;
  }

  // Signs `file` into `file`.minisig with the default algorithm, or the
  // legacy one.
  void sign(const std::filesystem::path& file, const std::string& trusted_comment,
            bool legacy = false) const {
    std::vector<std::string> args{"-S",          "-s", secret.string(), "-m",
                                  file.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(minisign(args, file.parent_path())) << "minisign could not sign " << file;
  }
};

inline std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kolva::testing
