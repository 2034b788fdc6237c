#pragma once
// The folder of public keys the user trusts to sign firmware packages, one
// minisign public key file ("*.pub") a key, in the user's configuration:
// %APPDATA%\kolva-prog\trusted-keys on Windows, else
// $XDG_CONFIG_HOME/kolva-prog/trusted-keys, else
// ~/.config/kolva-prog/trusted-keys. What a key file holds is read in
// app/firmware (trusted_keys.h).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "durable_file.h"
#include "user_folder.h"

namespace kolva {

// Nothing when the environment names no home for it.
std::optional<std::filesystem::path> trusted_keys_folder(const EnvironmentLookup& env);
std::optional<std::filesystem::path> trusted_keys_folder();

// The "*.pub" files of the folder (extension in any case), by name; none
// when the folder is missing. `error` tells a folder that could not be listed.
std::vector<std::filesystem::path> key_files(const std::filesystem::path& folder,
                                             std::error_code& error);

// Writes `bytes` as `folder`/`name` durably, making the folder first.
ReplaceOutcome store_key_file(const std::filesystem::path& folder, std::string_view name,
                              std::string_view bytes);

}  // namespace kolva
