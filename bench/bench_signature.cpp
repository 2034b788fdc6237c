// Checking the signature of a whole package (97 blocks) as the update does
// before it sends a byte: the signature file read, then both Ed25519 checks
// (and, for minisign's default, the BLAKE2b-512 hash). Goal: under 5 ms.
// Keys and signatures are made by Debian's minisign.
#include <cstdlib>

#include "bench_common.h"
#include "package_maker.h"
#include "package_signature.h"
#include "trusted_keys.h"

namespace {

constexpr double kGoalMs = 5.0;

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main() {
  using namespace kolva;
  bench::ScratchDir dir;
  const std::string d = dir.path().string();
  if (!run("minisign -G -W -p '" + d + "/k.pub' -s '" + d + "/k.key'")) {
    std::printf("minisign could not make a key (Debian package minisign)\n");
    return 1;
  }
  const std::string contents = testing::package_text({.blocks = 97});
  const KeyRing trusted = [&] {
    TrustedKey key{.key = *read_key_file(dir.path() / "k.pub").key};
    return KeyRing{.keys = {key}};
  }();
  for (const bool legacy : {false, true}) {
    const std::filesystem::path file = dir.write(legacy ? "legacy.upd" : "hashed.upd", contents);
    if (!run("minisign -S -s '" + d + "/k.key' -m '" + file.string() + "'" +
             (legacy ? " -l" : ""))) {
      std::printf("minisign could not sign\n");
      return 1;
    }
    constexpr int kRounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      if (!check_package_signature(file, contents, trusted).trusted()) {
        std::printf("the signature did not check\n");
        return 1;
      }
    }
    bench::print_ratio(legacy ? "signature check, legacy" : "signature check, hashed",
                       bench::ms_since(start) / kRounds, kGoalMs, 1.0);
  }
  return 0;
}
