// The display's screenshot path. Tests that open the display need an X
// server (run under xvfb-run -a); they are skipped when DISPLAY is unset.
#include "display/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "video/gpu2d.h"
#include "video/gx_harness.h"
#include "video/scene.h"
#include "video/video.h"

// SDL's video start leaves a buffer of the D-Bus library unfreed; the leak
// checker of sanitizer builds is told so.
extern "C" char const* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

bool have_display() {
  char const* d = std::getenv("DISPLAY");
  return d && *d;
}

TEST(Display, CapturePathsStripOnlyAPngSuffix) {
  struct Case {
    char const* path;
    char const* want;
  };
  Case const cases[] = {
      {"out/shot1.png", "out/shot1-window.png"},
      {"out/v600.png", "out/v600-window.png"},
      {"out/shot", "out/shot-window.png"},
      {"out/shot.PNG", "out/shot.PNG-window.png"},
      {"a.png.png", "a.png-window.png"},
      {"png", "png-window.png"},
      {".png", "-window.png"},
      {"", "-window.png"},
  };
  for (Case const& c : cases) EXPECT_EQ(display_capture_path(c.path, "-window.png"), c.want) << c.path;
  EXPECT_EQ(display_capture_path("x/shot2.png", "-3x.png"), "x/shot2-3x.png");
}

TEST(Display, HeadlessOpenAndScreenshot) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
  ASSERT_TRUE(display_open(false));
  EXPECT_TRUE(display_open(false)) << "a second open keeps the display";
  std::vector<u32> p3(256 * 192, 0xFFFFFFFF);
  ASSERT_TRUE(display_read3d(p3.data()));
  EXPECT_EQ(p3[0], 0u) << "no 3D job built yet: the clear of an invalid job is transparent";

  scene_reset();
  ASSERT_EQ(scene_run(std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes/swap_screens.txt"), "");
  std::string path = test_out_dir() + "/display_shot.png";
  std::remove(path.c_str());
  display_shot(path);
  Picture got, want;
  ASSERT_TRUE(picture_load(path, got));
  ASSERT_TRUE(picture_load(std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/golden/swap_screens.png", want));
  EXPECT_EQ(picture_hash(got), picture_hash(want));
  display_close();
}

// A red quad from (96, 72) to (160, 120) through the geometry engine, as
// the frame's job.
void red_quad_job() {
  gxh::reset();
  gxh::cmd(gxh::COLOR, {0x001F});
  gxh::begin(1);
  gxh::vtx16(-1024, 1024);
  gxh::vtx16(-1024, -1024);
  gxh::vtx16(1024, -1024);
  gxh::vtx16(1024, 1024);
  gx_write(0x04000354, 0x7FFF, 4);  // CLEAR_DEPTH: the farthest
  ASSERT_EQ(gxh::screens(gxh::frame()), "[96,72 96,120 160,120 160,72]");
}

TEST(Display, TheFramesJobReachesTheShotAndTheCapture) {
  if (!have_display()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
  ASSERT_TRUE(display_open(false));
  std::string const scenes = std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes/";
  scene_reset();
  ASSERT_EQ(scene_run(scenes + "layer_3d.txt"), "");
  red_quad_job();
  auto inside = [](int x, int y) { return x >= 96 && x < 160 && y >= 72 && y < 120; };
  std::vector<u32> p3(256 * 192);
  ASSERT_TRUE(display_read3d(p3.data()));
  for (int y = 0; y < 192; y += 3)
    for (int x = 0; x < 256; x += 3)
      ASSERT_EQ(p3[y * 256 + x], inside(x, y) ? 63u | 31u << 18 : 0u) << x << "," << y;

  // the DS-resolution shot: the layer_3d picture but for the quad
  std::string path = test_out_dir() + "/display_shot_3d.png";
  display_shot(path);
  Picture got, plain;
  ASSERT_TRUE(picture_load(path, got));
  ASSERT_TRUE(picture_load(std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/golden/layer_3d.png", plain));
  int changed_in = 0, changed_out = 0;
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 256; ++x) {
      size_t i = (static_cast<size_t>(y) * 256 + x) * 3;
      bool changed = got.rgb[i] != plain.rgb[i] || got.rgb[i + 1] != plain.rgb[i + 1] ||
                     got.rgb[i + 2] != plain.rgb[i + 2];
      (inside(x, y) ? changed_in : changed_out) += changed;
    }
  EXPECT_EQ(changed_in, 64 * 48);
  EXPECT_EQ(changed_out, 0);

  // display capture of the 3D alone into bank D
  ASSERT_EQ(scene_commands("vramcnt D 0x80\nio32 0x04000064 0x81330000\nframe\n"), "");
  u8 const* d = vram_bank(3);
  auto at = [d](int x, int y) { return d[(y * 256 + x) * 2] | d[(y * 256 + x) * 2 + 1] << 8; };
  EXPECT_EQ(at(128, 96), 0x801F);
  EXPECT_EQ(at(10, 10), 0);
  display_close();
}

// Exit code 0 when a screenshot of a process that never opened the display
// is composed on the CPU and matches the golden picture.
int shot_without_display() {
  std::vector<u32> p3(256 * 192);
  if (display_read3d(p3.data())) return 1;  // a GL context after all
  scene_reset();
  if (scene_run(std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes/swap_screens.txt") != "") return 2;
  std::string path = test_out_dir() + "/display_shot_nogl.png";
  std::remove(path.c_str());
  display_shot(path);
  Picture got, want;
  if (!picture_load(path, got)) return 3;
  if (!picture_load(std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/golden/swap_screens.png", want))
    return 4;
  return got.w == 256 && got.h == 384 && picture_hash(got) == picture_hash(want) ? 0 : 5;
}

// Runs in a process of its own (the binary started afresh), so that a
// display opened by another test of this process does not count.
TEST(Display, ScreenshotWithoutAnOpenDisplayComposesOnTheCpu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(shot_without_display()), testing::ExitedWithCode(0), "");
}

}  // namespace
