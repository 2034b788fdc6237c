#pragma once
// The keys whose signatures count as trusted: those a maker's build carries
// (the KOLVA_TRUSTED_KEYS_DIR option names a folder of "*.pub" files; the
// default build carries none) and those of the user's keys folder
// (trusted_keys_folder.h).
#include <filesystem>
#include <string>
#include <vector>

#include "minisign_format.h"

namespace kolva {

struct TrustedKey {
  PublicKey key;
  std::filesystem::path file;  // empty for a key the build carries
  std::string name;            // the file's name, or that of the one the build carried
  bool built_in = false;
};

// A key file that is there but could not be taken, and why (a clause).
struct UnusableKeyFile {
  std::filesystem::path file;
  std::string reason;
};

struct KeyRing {
  std::vector<TrustedKey> keys;
  std::vector<UnusableKeyFile> unusable;
  bool folder_unreadable = false;

  // The trusted key of that id; nothing when none is.
  const TrustedKey* find(const KeyId& id) const;
};

// The keys the build carries.
KeyRing built_in_keys();

// The keys the build carries, then those of `folder` (missing: none; empty
// path: none). A file that is not a public key is kept out, with its reason.
KeyRing load_key_ring(const std::filesystem::path& folder);

// One key file read: the key, or why it is none (a clause).
struct KeyFileRead {
  std::optional<PublicKey> key;
  std::string reason;
  std::string text;  // the file's bytes, when it is a key
};
KeyFileRead read_key_file(const std::filesystem::path& file);

}  // namespace kolva
