/*
 * Finds the user's folder of public keys, lists the key files in a folder and stores new ones. The
 * place comes from the environment by the shared rule of user_folder, while listing and storing
 * work on whatever folder the caller passes.
 */
#include "trusted_keys_folder.h"

#include <algorithm>

#include "ascii.h"
#include "process_env.h"
#include "utf8_path.h"

namespace kolva {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kToolFolder = "kolva-prog";
constexpr std::string_view kKeysFolder = "trusted-keys";
constexpr std::string_view kKeyExtension = ".pub";

}  // namespace

std::optional<fs::path> trusted_keys_folder(const EnvironmentLookup& env) {
  return user_folder(env, {"APPDATA", "XDG_CONFIG_HOME", ".config"},
                     fs::path(kToolFolder) / kKeysFolder);
}

std::optional<fs::path> trusted_keys_folder() {
  return trusted_keys_folder([](const char* name) { return environment_variable(name); });
}

std::vector<fs::path> key_files(const fs::path& folder, std::error_code& error) {
  error.clear();
  std::vector<fs::path> files;
  // A missing folder sets no error here, so the caller gets an empty list with `error` clear.
  if (!fs::exists(folder, error)) return files;
  fs::directory_iterator entry(folder, error);
  // A failure midway ends the loop but keeps the files found so far, so a caller must check
  // `error` before taking the list as complete.
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const std::string name = path_to_utf8(entry->path().filename());
    // The name must be longer than the extension: a file called just ".pub" is passed over.
    if (name.size() > kKeyExtension.size() &&
        ascii_lower(name.substr(name.size() - kKeyExtension.size())) == kKeyExtension)
      files.push_back(entry->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

ReplaceOutcome store_key_file(const fs::path& folder, std::string_view name,
                              std::string_view bytes) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return {ReplaceResult::kWriteFailed, error};
  return replace_file_durably(folder / path_from_utf8(name), bytes);
}

}  // namespace kolva
