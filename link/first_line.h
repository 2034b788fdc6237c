#pragma once
// The first line of a small text file of the system's (sysfs, /proc), without
// its line end; empty when the file cannot be read.
#include <filesystem>
#include <fstream>
#include <string>

namespace kolva {

inline std::string read_first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace kolva
