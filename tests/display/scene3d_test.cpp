// Every scene of tests/video/scenes3d rendered at scale 1 and compared with
// its golden: exactly on the renderer the goldens were made with (their
// RENDERER.txt), within a tolerance on any other. A mismatch leaves
// NAME.png and NAME-diff.png in the test output folder.
// STAGEHAND_UPDATE_GOLDENS=1 rewrites the goldens and RENDERER.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/gl.h"
#include "render_test.h"
#include "video/scene.h"

namespace {

std::string scene_dir() { return std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes3d"; }
std::string golden_dir() { return std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/golden3d"; }

bool updating() {
  char const* u = std::getenv("STAGEHAND_UPDATE_GOLDENS");
  return u && *u && *u != '0';
}

// "GL_RENDERER ...\nGL_VERSION ...\n" of the running GL.
std::string renderer_text() {
  auto str = [](GLenum e) {
    char const* s = reinterpret_cast<char const*>(gl::glGetString(e));
    return std::string(s ? s : "");
  };
  return "GL_RENDERER " + str(GL_RENDERER) + "\nGL_VERSION " + str(GL_VERSION) + "\n";
}

// RENDERER.txt without its comment lines.
std::string golden_renderer() {
  std::ifstream in(golden_dir() + "/RENDERER.txt");
  std::string line, out;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out += line + "\n";
  return out;
}

// The 3D picture as the goldens keep it: colour above, alpha as grey below.
Picture picture_of(Pixels const& p) {
  Picture out;
  out.w = 256;
  out.h = 384;
  out.rgb.resize(256 * 384 * 3);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      u32 v = p.at(x, y);
      u8* c = &out.rgb[(static_cast<size_t>(y) * 256 + x) * 3];
      for (int k = 0; k < 3; ++k) {
        u32 c6 = (v >> (6 * k)) & 63;
        c[k] = static_cast<u8>(c6 << 2 | c6 >> 4);
      }
      u32 a = (v >> 18) & 31;
      u8* g = &out.rgb[(static_cast<size_t>(y + 192) * 256 + x) * 3];
      g[0] = g[1] = g[2] = static_cast<u8>(a << 3 | a >> 2);
    }
  return out;
}

// Another renderer may round differently: at most 0.5 % of the pixels
// more than 2 off in a channel, and a mean difference of at most 1.0.
std::string tolerance_failure(Picture const& got, Picture const& want) {
  size_t far = 0, pixels = got.rgb.size() / 3;
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      int d = std::abs(got.rgb[i * 3 + k] - want.rgb[i * 3 + k]);
      worst = std::max(worst, d);
      sum += d;
    }
    far += worst > 2;
  }
  double mean = sum / static_cast<double>(got.rgb.size());
  if (far * 200 <= pixels && mean <= 1.0) return "";
  std::ostringstream o;
  o << far << " pixels more than 2 off, mean difference " << mean;
  return o.str();
}

class Scene3d : public testing::TestWithParam<std::string> {};

TEST_P(Scene3d, MatchesGolden) {
  if (!render_gl_open()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
  std::string name = GetParam();
  scene_reset();
  ASSERT_EQ(scene_run(scene_dir() + "/" + name + ".txt"), "");
  Picture got = picture_of(render_at(scene_job(), 1));
  EXPECT_EQ(gl_error(), 0u);
  std::string golden = golden_dir() + "/" + name + ".png";
  if (updating()) {
    ASSERT_TRUE(picture_save_compressed(golden, got)) << golden;
    std::ofstream(golden_dir() + "/RENDERER.txt")
        << "# The renderer the goldens of this folder were made with; on it they match exactly.\n"
        << renderer_text();
    return;
  }
  Picture want;
  ASSERT_TRUE(picture_load(golden, want)) << "no golden " << golden;
  ASSERT_EQ(got.rgb.size(), want.rgb.size());
  if (picture_hash(got) == picture_hash(want)) return;
  std::string shot = test_out_dir() + "/" + name + ".png", diff = test_out_dir() + "/" + name + "-diff.png";
  picture_save_compressed(shot, got);
  picture_save_diff(diff, got, want);
  if (renderer_text() == golden_renderer())
    FAIL() << name << " differs from its golden; see " << shot << " and " << diff;
  std::string why = tolerance_failure(got, want);
  EXPECT_EQ(why, "") << name << " on another renderer than the golden's; see " << shot << " and " << diff;
}

INSTANTIATE_TEST_SUITE_P(Scenes, Scene3d, testing::ValuesIn(scene_names(scene_dir())),
                         [](testing::TestParamInfo<std::string> const& info) { return info.param; });

}  // namespace
