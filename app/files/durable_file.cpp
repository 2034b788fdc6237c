#include "durable_file.h"

#include <atomic>
#include <charconv>
#include <string>

#include "durable_file_platform.h"
#include "utf8_path.h"

namespace kolva {
namespace durable {

namespace fs = std::filesystem;

namespace {

std::string temp_prefix(const fs::path& target) {
  return "." + path_to_utf8(target.filename()) + ".tmp.";
}

}  // namespace

// ".KVAT.ini.tmp.<process>.<write>.<attempt>": the process id lets a later
// writer tell whether the file's writer still runs.
fs::path temp_path(const fs::path& target, unsigned attempt) {
  static std::atomic<unsigned> counter = 0;  // tells apart the writes of one process
  const std::string name = temp_prefix(target) + std::to_string(current_process()) + "." +
                           std::to_string(counter++) + "." + std::to_string(attempt);
  const fs::path dir = target.parent_path();
  return dir.empty() ? path_from_utf8(name) : dir / path_from_utf8(name);
}

namespace {

fs::path directory_of(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// Writes go through a link to the file it names rather than replacing the link.
fs::path resolve_link(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

// A writer killed part-way leaves its temporary file behind. The next write
// removes those of processes that no longer run, so that none pile up.
void remove_stale_temps(const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  std::error_code error;
  for (fs::directory_iterator it(directory_of(target), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (!name.starts_with(prefix)) continue;
    const char* digits = name.data() + prefix.size();
    const char* end_of_name = name.data() + name.size();
    unsigned long process = 0;
    const auto [after, parse_error] = std::from_chars(digits, end_of_name, process);
    if (parse_error != std::errc() || after == end_of_name || *after != '.' || process == 0 ||
        !process_gone(process))
      continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace
}  // namespace durable

namespace fs = std::filesystem;

ReplaceOutcome replace_check(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return {};
  if (error) return {ReplaceResult::kWriteFailed, error};
  if (status.type() != fs::file_type::regular) return {ReplaceResult::kNotAFile};
  constexpr fs::perms kAnyWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if ((status.permissions() & kAnyWrite) == fs::perms::none || !durable::may_write(path))
    return {ReplaceResult::kReadOnly};
  return {};
}

ReplaceOutcome replace_file_durably(const fs::path& path, std::string_view bytes) {
  const fs::path target = durable::resolve_link(path);
  if (ReplaceOutcome check = replace_check(target); !check.replaced()) return check;
  durable::remove_stale_temps(target);
  if (const std::error_code error = durable::write_and_rename(target, bytes))
    return {ReplaceResult::kWriteFailed, error};
  durable::keep(target);
  return {};
}

}  // namespace kolva
