// Each test of this binary starts with a data home of its own, an empty
// temporary XDG_DATA_HOME removed after it, and the leaderboards to be
// loaded afresh: windowed input frames load them, and they write their
// files into the data home, never into the user's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "game/leaderboard/ryx_leaderboard_state.h"
#include "game_files.h"

namespace {

class DataHome : public testing::EmptyTestEventListener {
  std::string home_;

  void OnTestStart(testing::TestInfo const&) override {
    home_ = game_files::temp_folder();
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ryx::lb::reset_for_tests();
  }
  void OnTestEnd(testing::TestInfo const&) override {
    ryx::lb::reset_for_tests();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }
};

[[maybe_unused]] bool const g_installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new DataHome);
  return true;
}();

}  // namespace
