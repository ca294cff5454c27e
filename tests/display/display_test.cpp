// The display's screenshot path. Tests that open the display need an X
// server (run under xvfb-run -a); they are skipped when DISPLAY is unset.
#include "display/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "video/gpu2d.h"
#include "video/scene.h"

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
