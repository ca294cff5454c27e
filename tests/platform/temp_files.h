// Helpers of the platform tests: a fresh folder for each test, and files
// read back whole.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace temp_files {

// A new, empty folder under the system's temporary folder, named after the
// test and this process; removed with everything in it at the end.
struct Folder {
  explicit Folder(std::string const& stem)
      : path(std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  Folder(Folder const&) = delete;
  Folder& operator=(Folder const&) = delete;
  std::filesystem::path const path;
};

inline std::string slurp(std::filesystem::path const& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace temp_files
