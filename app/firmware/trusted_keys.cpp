/*
 * Builds the ring of trusted keys: those compiled into the build first, then those from the files
 * of a folder. Both kinds go through read_public_key, and a file that yields no key is listed as
 * unusable with its reason instead of ending the load. KeyRing::find looks a key up by its id and
 * also keeps duplicates out while the ring is being filled.
 */
#include "trusted_keys.h"

#include <algorithm>

#include "file_read.h"
#include "kolva_built_in_keys.h"
#include "system_error.h"
#include "trusted_keys_folder.h"
#include "utf8_path.h"

namespace kolva {
namespace {

std::string status_reason(FileStatus status, const std::error_code& error) {
  switch (status) {
    case FileStatus::kMissing:
      return "it is not there" + system_reason(error);
    case FileStatus::kNotAFile:
      return "it is not a regular file";
    case FileStatus::kTooLarge:
      return "it is far larger than a public key file";
    case FileStatus::kUnreadable:
    case FileStatus::kRead:
      break;
  }
  return "it could not be read" + system_reason(error);
}

}  // namespace

const TrustedKey* KeyRing::find(const KeyId& id) const {
  const auto found =
      std::find_if(keys.begin(), keys.end(), [&](const TrustedKey& k) { return k.key.id == id; });
  // Points into `keys`, so it is valid only while the ring lives and the vector is not changed.
  return found == keys.end() ? nullptr : &*found;
}

KeyRing built_in_keys() {
  KeyRing ring;
  for (const BuiltInKey& carried : kBuiltInKeys) {
    MinisignRead<PublicKey> read = read_public_key(carried.text);
    // The build refuses a folder with a file that is no key (see
    // app/firmware/CMakeLists.txt); this keeps a hand-edited header honest.
    if (auto* key = std::get_if<PublicKey>(&read))
      ring.keys.push_back(
          {.key = std::move(*key), .name = std::string(carried.name), .built_in = true});
  }
  return ring;
}

KeyFileRead read_key_file(const std::filesystem::path& file) {
  std::string text;
  std::error_code error;
  const FileStatus status = read_whole_file(file, kMaxKeyFileBytes, text, error);
  if (status != FileStatus::kRead) return {std::nullopt, status_reason(status, error)};
  MinisignRead<PublicKey> read = read_public_key(text);
  if (auto* fault = std::get_if<MinisignFault>(&read))
    return {std::nullopt, "it is no minisign public key: " + minisign_fault_text(*fault)};
  return {std::get<PublicKey>(std::move(read)), {}, std::move(text)};
}

KeyRing load_key_ring(const std::filesystem::path& folder) {
  KeyRing ring = built_in_keys();
  if (folder.empty()) return ring;
  std::error_code error;
  for (const std::filesystem::path& file : key_files(folder, error)) {
    KeyFileRead read = read_key_file(file);
    if (!read.key) {
      ring.unusable.push_back({file, read.reason});
      continue;
    }
    // Built-in keys are already in the ring, so a folder file with the same id is dropped and the
    // built-in entry keeps its name. The dropped file is not listed as unusable.
    if (ring.find(read.key->id)) continue;  // the same key twice counts once
    ring.keys.push_back(
        {.key = std::move(*read.key), .file = file, .name = path_to_utf8(file.filename())});
  }
  // A folder that fails to list still gives a ring, with at least the built-in keys.
  ring.folder_unreadable = static_cast<bool>(error);
  return ring;
}

}  // namespace kolva
