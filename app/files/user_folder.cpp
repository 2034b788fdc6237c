/*
 * Tries the environment's variables in a fixed order and joins the caller's own part to the first
 * folder that counts.
 */
#include "user_folder.h"

#include "utf8_path.h"

namespace kolva {

std::optional<std::filesystem::path> user_folder(const EnvironmentLookup& env,
                                                 const UserFolderRule& rule,
                                                 const std::filesystem::path& own) {
  // An empty variable counts as unset; otherwise the result would be `own` alone, a path relative
  // to the current folder.
  const auto set = [&](const char* name) -> std::optional<std::filesystem::path> {
    const auto value = env(name);
    if (!value || value->empty()) return std::nullopt;
    return path_from_utf8(*value);
  };
  if (const auto windows = set(rule.windows_variable)) return *windows / own;
  if (const auto xdg = set(rule.xdg_variable); xdg && xdg->is_absolute()) return *xdg / own;
  if (const auto home = set("HOME")) return *home / rule.under_home / own;
  return std::nullopt;
}

}  // namespace kolva
