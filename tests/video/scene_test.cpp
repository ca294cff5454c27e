// Every scene of tests/video/scenes drawn by both 2D engines and composed as
// a screenshot, compared with its golden picture by the hash of the decoded
// pixels. A mismatch leaves NAME.png and NAME-diff.png in the test output
// folder. STAGEHAND_UPDATE_GOLDENS=1 rewrites the goldens instead.
#include "scene.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"

namespace {

std::string scene_dir() { return std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes"; }
std::string golden_dir() { return std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/golden"; }

std::vector<std::string> scene_names() {
  std::vector<std::string> names;
  if (DIR* d = opendir(scene_dir().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Unchanged pixels dimmed to grey, changed ones bright red over black.
void write_diff(std::string const& path, Picture const& got, Picture const& want) {
  Picture d;
  d.w = got.w;
  d.h = got.h;
  d.rgb.resize(got.rgb.size());
  for (size_t i = 0; i + 2 < got.rgb.size(); i += 3) {
    bool same = i + 2 < want.rgb.size() && got.rgb[i] == want.rgb[i] && got.rgb[i + 1] == want.rgb[i + 1] &&
                got.rgb[i + 2] == want.rgb[i + 2];
    u8 grey = static_cast<u8>((got.rgb[i] + got.rgb[i + 1] + got.rgb[i + 2]) / 12);
    d.rgb[i] = same ? grey : 255;
    d.rgb[i + 1] = same ? grey : 0;
    d.rgb[i + 2] = same ? grey : 0;
  }
  picture_save_compressed(path, d);
}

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
    write_diff(diff, got, want);
    FAIL() << name << " differs from its golden; see " << shot << " and " << diff;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, Scene, testing::ValuesIn(scene_names()),
                         [](testing::TestParamInfo<std::string> const& info) { return info.param; });

}  // namespace
