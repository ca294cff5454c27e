// The shown window's frame under Xvfb, with SDL events pushed as the host
// would send them: the runner's keys, the event hook's say over them, the
// settings changes and their window sizes, screenshots, turbo.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "display/display.h"
#include "display/host_input.h"
#include "machine/input.h"
#include "video/scene.h"

namespace {

bool exists(std::string const& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int g_hook_calls = 0;
bool g_take_escape = false, g_take_all = false;
bool hook(SDL_Event* e) {
  ++g_hook_calls;
  if (g_take_all) return true;
  return g_take_escape && e->type == SDL_KEYDOWN && e->key.keysym.scancode == SDL_SCANCODE_ESCAPE;
}

void push_key(SDL_Scancode code, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  e.key.windowID = SDL_GetWindowID(display_window());
  SDL_PushEvent(&e);
}

class Window : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    // Mesa's software renderer takes a thread per core unless told; CTest
    // runs many tests side by side
    setenv("LP_NUM_THREADS", "2", 0);
    g_cfg.rom = "tests/display_test.nds";
    g_cfg.window = 1;
    g_cfg.scale = 1;
    // one folder per process: CTest runs these tests side by side
    g_cfg.out = test_out_dir() + "/window-" + std::to_string(getpid());
    mkdir(g_cfg.out.c_str(), 0755);
    ok_ = display_open(true);
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: no window";
    ASSERT_TRUE(ok_);
    g_hook_calls = 0;
    g_take_escape = g_take_all = false;
    display_set_hooks({hook, nullptr});
    DisplaySettings base;
    base.scale = 1;
    display_change(base);
    ASSERT_TRUE(display_frame());
  }
  void TearDown() override { display_set_hooks({}); }
  static void window_size(int* w, int* h) { SDL_GetWindowSize(display_window(), w, h); }
  // The window for a layout at n x on this display.
  static WindowSize expected(NdsLayout layout, int n) {
    SDL_Rect b;
    EXPECT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(display_window()), &b), 0);
    return window_size_for(layout, n, 0, 1.0f, b.w, b.h);
  }
  static bool ok_;
};
bool Window::ok_ = false;

TEST_F(Window, EscEndsTheRunUnlessTheHookTakesIt) {
  g_take_escape = true;
  push_key(SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(display_frame());
  g_take_escape = false;
  push_key(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(display_frame());
}

TEST_F(Window, AQuitRequestEndsTheRunPastAHookThatTakesEverything) {
  g_take_all = true;
  push_key(SDL_SCANCODE_ESCAPE);  // taken
  EXPECT_TRUE(display_frame());
  int calls = g_hook_calls;
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_FALSE(display_frame());
  EXPECT_EQ(g_hook_calls, calls);  // the quit request is not offered to it
}

TEST_F(Window, F9CyclesTheLayoutsAndSizesTheWindow) {
  struct Step {
    NdsLayout layout;
    int w, h;
  };
  Step const steps[] = {
      {kLayoutSide, 512, 192}, {kLayoutTop, 256, 192}, {kLayoutBottom, 256, 192}, {kLayoutStacked, 256, 384}};
  for (Step const& s : steps) {
    SCOPED_TRACE(display_layout_name(s.layout));
    testing::internal::CaptureStderr();
    push_key(SDL_SCANCODE_F9);
    ASSERT_TRUE(display_frame());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(display_settings().layout, s.layout);
    EXPECT_NE(log.find(std::string("display: ") + display_layout_name(s.layout) + "\n"), std::string::npos)
        << log;
    int w, h;
    window_size(&w, &h);
    EXPECT_EQ(w, s.w);
    EXPECT_EQ(h, s.h);
    WindowSize want = expected(s.layout, 1);
    EXPECT_EQ(w, want.w);
    EXPECT_EQ(h, want.h);
  }
}

// With an automatic scale F9 sizes the window for the picture scale the last
// frame was drawn at: the window's fit rounded, here just either side of 1.5.
TEST_F(Window, F9WithAnAutomaticScaleKeepsThePictureScale) {
  struct Row {
    int w, h;   // the stacked window
    int scale;  // the picture scale it gives
  };
  Row const rows[] = {{383, 575, 1}, {385, 577, 2}};
  for (Row const& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    DisplaySettings s = display_settings();
    s.layout = kLayoutStacked;
    s.scale = 0;
    display_change(s);
    ASSERT_TRUE(display_frame());
    SDL_SetWindowSize(display_window(), r.w, r.h);
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(display_frame());
    int w, h;
    window_size(&w, &h);
    ASSERT_EQ(w, r.w);
    ASSERT_EQ(h, r.h);
    testing::internal::CaptureStderr();
    push_key(SDL_SCANCODE_F9);
    ASSERT_TRUE(display_frame());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(display_settings().layout, kLayoutSide);
    window_size(&w, &h);
    WindowSize want = expected(kLayoutSide, r.scale);
    EXPECT_EQ(w, want.w);
    EXPECT_EQ(h, want.h);
    EXPECT_NE(log.find("the screens at " + std::to_string(r.scale) + "x"), std::string::npos) << log;
  }
}

TEST_F(Window, ScaleChangesAndWhatTheyResize) {
  DisplaySettings s = display_settings();
  s.scale = 2;
  display_change(s);
  ASSERT_TRUE(display_frame());
  int w, h;
  window_size(&w, &h);
  WindowSize want = expected(kLayoutStacked, 2);
  EXPECT_EQ(w, want.w);
  EXPECT_EQ(h, want.h);
  s.scale = 0;  // automatic: the window stays
  display_change(s);
  ASSERT_TRUE(display_frame());
  int w2, h2;
  window_size(&w2, &h2);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, h);
  testing::internal::CaptureStderr();
  s.scale = 9;
  display_change(s);
  ASSERT_TRUE(display_frame());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(display_settings().scale, 6);
  EXPECT_NE(log.find("display: one above the other, the screens at 6x (1536x2304), the window "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" (fitted to the display)\n"), std::string::npos) << log;
}

TEST_F(Window, FilterAndPaceChangesOnlyLog) {
  int w0, h0;
  window_size(&w0, &h0);
  DisplaySettings s = display_settings();
  s.filter = 2;
  testing::internal::CaptureStderr();
  display_change(s);
  ASSERT_TRUE(display_frame());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("display: the bicubic filter\n"), std::string::npos) << log;
  s.fps = 60;
  testing::internal::CaptureStderr();
  display_change(s);
  ASSERT_TRUE(display_frame());
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the game at 60 frames a second, 60 pictures a second by the clock"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("the screens at"), std::string::npos) << log;
  int w, h;
  window_size(&w, &h);
  EXPECT_EQ(w, w0);
  EXPECT_EQ(h, h0);
}

TEST_F(Window, ScreenRectanglesAndTheTopMargin) {
  float x, y, w, h;
  ASSERT_TRUE(display_screen_rect(1, &x, &y, &w, &h));
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 192);
  EXPECT_FLOAT_EQ(w, 256);
  EXPECT_FLOAT_EQ(h, 192);
  display_set_top_margin(20);  // the scale is fixed: the window grows
  int ww, wh;
  window_size(&ww, &wh);
  EXPECT_EQ(wh, 404);
  ASSERT_TRUE(display_frame());
  ASSERT_TRUE(display_screen_rect(0, &x, &y, &w, &h));
  EXPECT_FLOAT_EQ(y, 20);
  display_set_top_margin(-5);
  window_size(&ww, &wh);
  EXPECT_EQ(wh, 384);
  DisplaySettings s = display_settings();
  s.layout = kLayoutTop;
  display_change(s);
  ASSERT_TRUE(display_frame());
  EXPECT_FALSE(display_screen_rect(1, &x, &y, &w, &h));
}

TEST_F(Window, AShotInTurboIsCapturedAtTheNextDrawnFrame) {
  display_set_turbo(true);
  while (!display_picture_due()) ASSERT_TRUE(display_frame());
  ASSERT_TRUE(display_frame());  // drawn
  ASSERT_FALSE(display_picture_due());
  std::string stem = g_cfg.out + "/shot1";  // the run's first F12
  push_key(SDL_SCANCODE_F12);
  ASSERT_TRUE(display_frame());
  EXPECT_TRUE(exists(stem + ".png"));
  int frames = 0;
  while (!display_picture_due()) {
    EXPECT_FALSE(exists(stem + "-window.png"));
    ASSERT_TRUE(display_frame());
    ++frames;
  }
  EXPECT_EQ(frames, 18);
  ASSERT_TRUE(display_frame());
  display_set_turbo(false);
  EXPECT_TRUE(exists(stem + "-window.png"));
  EXPECT_TRUE(exists(stem + "-1x.png"));
}

NdsInput g_seen;
void see_input(NdsInput& in, u64) { g_seen = in; }

// A virtual pad in SDL's game-controller layout: the display reads its
// buttons in SDL3's numbering, and nds_apply_input makes them DS keys.
TEST_F(Window, GamepadButtonsReachTheDsKeys) {
  // other test windows on the same server may have the focus
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.name = "virtual pad";
  int index = SDL_JoystickAttachVirtualEx(&d);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr);
  nds_set_input_hook(see_input);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(display_frame());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("input: gamepad virtual pad\n"), std::string::npos) << log;
  for (PadKey const& k : kPad) {
    SCOPED_TRACE(k.name);
    SDL_JoystickSetVirtualButton(stick, static_cast<int>(k.button), SDL_PRESSED);
    ASSERT_TRUE(display_frame());
    EXPECT_EQ(g_seen.pad, 1u << k.button);
    EXPECT_EQ(g_seen.pad_keys, k.key);
    SDL_JoystickSetVirtualButton(stick, static_cast<int>(k.button), SDL_RELEASED);
  }
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_GUIDE, SDL_PRESSED);
  ASSERT_TRUE(display_frame());
  EXPECT_EQ(g_seen.pad, 1u << 5);  // the guide button has no DS key
  EXPECT_EQ(g_seen.pad_keys, 0u);
  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
  ASSERT_TRUE(display_frame());  // removed and closed
  ASSERT_TRUE(display_frame());
  EXPECT_EQ(g_seen.pad, 0u);
  nds_set_input_hook(nullptr);
}

// Last: without a window manager (Xvfb), SDL only believes the window is
// fullscreen.
TEST_F(Window, AltReturnTogglesFullscreen) {
  push_key(SDL_SCANCODE_RETURN, KMOD_LALT);
  ASSERT_TRUE(display_frame());
  EXPECT_TRUE(display_settings().fullscreen);
  push_key(SDL_SCANCODE_F11);
  ASSERT_TRUE(display_frame());
  EXPECT_FALSE(display_settings().fullscreen);
}

}  // namespace
