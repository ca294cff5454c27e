// Every scene of tests/video/scenes drawn by both 2D engines and composed as
// a screenshot, compared with its golden picture by the hash of the decoded
// pixels. A mismatch leaves NAME.png and NAME-diff.png in the test output
// folder. STAGEHAND_UPDATE_GOLDENS=1 rewrites the goldens instead.
#include "scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"

namespace {

std::string scene_dir() { return std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes"; }
std::string golden_dir() { return std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/golden"; }

class Scene : public testing::TestWithParam<std::string> {};

TEST_P(Scene, MatchesGolden) {
  std::string name = GetParam();
  scene_reset();
  std::string err = scene_run(scene_dir() + "/" + name + ".txt");
  ASSERT_EQ(err, "");
  std::string shot = test_out_dir() + "/" + name + ".png";
  display_shot(shot);
  Picture got;
  ASSERT_TRUE(picture_load(shot, got)) << shot;
  ASSERT_EQ(got.w, 256);
  ASSERT_EQ(got.h, 384);

  std::string golden = golden_dir() + "/" + name + ".png";
  char const* update = std::getenv("STAGEHAND_UPDATE_GOLDENS");
  if (update && *update && *update != '0') {
    ASSERT_TRUE(picture_save_compressed(golden, got)) << golden;
    return;
  }
  Picture want;
  ASSERT_TRUE(picture_load(golden, want)) << "no golden " << golden;
  if (picture_hash(got) != picture_hash(want)) {
    std::string diff = test_out_dir() + "/" + name + "-diff.png";
    picture_save_diff(diff, got, want);
    FAIL() << name << " differs from its golden; see " << shot << " and " << diff;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, Scene, testing::ValuesIn(scene_names(scene_dir())),
                         [](testing::TestParamInfo<std::string> const& info) { return info.param; });

}  // namespace
