// The settings file's reader: any text is either a whole settings file, which
// written again reads back the same, or refused as no settings file with what
// is wrong in a few words; read from disk it is judged the same.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "settings_file.h"

namespace {

using kolva::SettingsFile;
using kolva::SettingsFileFault;
using kolva::SettingsFileRead;

bool same(const SettingsFileRead& a, const SettingsFileRead& b) {
  if (a.file.has_value() != b.file.has_value()) return false;
  if (!a.file) return a.fault == b.fault && a.why == b.why;
  return a.file->device_code == b.file->device_code && a.file->firmware == b.file->firmware &&
         a.file->settings == b.file->settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const SettingsFileRead read = kolva::parse_settings_file(text);
  if (read.file) {
    std::vector<kolva::SettingValue> values;
    SettingsFile kept = *read.file;  // what a file written from it holds
    kept.settings.clear();
    for (const auto& [setting, value] : read.file->settings) {
      FUZZ_CHECK(setting != nullptr);
      if (!value) continue;
      values.push_back({setting, *value});
      kept.settings.push_back({setting, value});
    }
    SettingsFileRead expected;
    expected.file = kept;
    const std::string written =
        kolva::settings_file_text(read.file->device_code, read.file->firmware, values);
    FUZZ_CHECK(same(kolva::parse_settings_file(written), expected));
  } else {
    FUZZ_CHECK(read.fault == SettingsFileFault::kNotBackup && !read.why.empty());
  }

  const std::filesystem::path file = kolva::fuzz::scratch_dir() / "settings.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    FUZZ_CHECK(out.good());
  }
  FUZZ_CHECK(same(kolva::read_settings_file(file), read));
  return 0;
}
