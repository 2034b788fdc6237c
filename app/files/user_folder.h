#pragma once
// Where the tool keeps a folder of the user's: the Windows variable's folder
// when it is set, else the XDG base directory's (only an absolute one counts,
// as the specification of those variables says), else one under the home
// folder. The upload journal (state) and the trusted keys (configuration)
// both follow this rule.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kolva {

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

struct UserFolderRule {
  const char* windows_variable;      // "LOCALAPPDATA", "APPDATA"
  const char* xdg_variable;          // "XDG_STATE_HOME", "XDG_CONFIG_HOME"
  std::filesystem::path under_home;  // ".local/state", ".config"
};

// `rule`'s base folder joined with `own`; nothing when the environment names
// no home for it.
std::optional<std::filesystem::path> user_folder(const EnvironmentLookup& env,
                                                 const UserFolderRule& rule,
                                                 const std::filesystem::path& own);

}  // namespace kolva
