// Helpers of the customs tests: a customs folder of each test's own, and
// a listing of a folder's whole tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cart_fixture.h"
#include "game/core/game_files.h"
#include "game/customs/ryx_customs_inner.h"
#include "machine/config.h"

namespace customs_test {

// A customs folder (customs-dir) of its own, empty, with no custom played
// and no best score.
class CustomsFolder : public ::testing::Test {
 protected:
  std::string root, folder;

  void SetUp() override {
    root = game_files::temp_folder();
    folder = root + "customs";
    std::filesystem::create_directories(folder);
    g_cfg.ports.clear();
    g_cfg.ports["customs-dir"] = folder;
    ryx::set_custom_playing(nullptr);
    ryx::custom_scores().clear();
    ryx::reload_catalog();
  }
  void TearDown() override {
    g_cfg.ports.clear();
    ryx::set_custom_playing(nullptr);
    ryx::custom_scores().clear();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Every entry under root, relative, one line each ("d name", "f name SIZE",
// "l name"), sorted: the state of a folder to compare before and after.
inline std::vector<std::string> tree(std::string const& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = std::filesystem::relative(it->path(), root).string();
    auto st = it->symlink_status();
    if (std::filesystem::is_symlink(st))
      out.push_back("l " + rel);
    else if (std::filesystem::is_directory(st))
      out.push_back("d " + rel);
    else
      out.push_back("f " + rel + " " + std::to_string(std::filesystem::file_size(it->path())));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace customs_test
