// Rumble and trigger resistance in a shown window (Xvfb): the display opens
// virtual pads as they arrive, its frames run the input hook, and the hook
// sends the motor levels to every pad and the trigger report to the
// DualSense alone.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "game/core/ryx_rumble.h"
#include "game_files.h"
#include "song_fixture.h"
#include "virtual_pad.h"

namespace {

using song_fixture::Song;
using virtual_pad::Pad;

TEST(PadsInWindow, HookSendsRumbleToEveryPadAndTriggersToTheDualSense) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: no window";
  setenv("LP_NUM_THREADS", "2", 0);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  Song song("KZ2J");
  u32 const spinner = song.spinner(400, 700, 128, 96, 120, 6);
  song_fixture::fresh_layer();
  g_cfg.window = 1;
  g_cfg.scale = 1;
  g_cfg.rom = "pads_window_test.nds";
  g_cfg.out = game_files::temp_folder();
  ryx::rumble_reset_for_tests();
  ASSERT_TRUE(display_open(true));

  // attached as a host's pads arrive; the display opens them
  auto ds_pad =
      std::make_unique<Pad>(virtual_pad::kSony, virtual_pad::kDualSense, "virtual DualSense", false, false);
  auto xbox_pad =
      std::make_unique<Pad>(virtual_pad::kMicrosoft, virtual_pad::kXboxOne, "virtual Xbox One", false, false);
  Pad& ds = *ds_pad;
  Pad& xbox = *xbox_pad;
  testing::internal::CaptureStderr();
  u32 clock = 600;
  song.clock(clock++);
  ASSERT_TRUE(display_frame());
  song.clock(clock++);
  ASSERT_TRUE(display_frame());
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(log.find("input: gamepad virtual DualSense"), std::string::npos) << log;
  ASSERT_NE(log.find("input: gamepad virtual Xbox One"), std::string::npos) << log;

  // the spinner is the current note and nobody spins it: full resistance
  ASSERT_FALSE(ds.reports.empty());
  std::vector<u8> want(47, 0);
  want[0] = 0x0C;
  want[10] = want[21] = 1;
  want[12] = want[23] = 120;
  EXPECT_EQ(ds.reports.back(), want);
  EXPECT_TRUE(xbox.reports.empty());

  // a judged note (as the judge hook reports it) rumbles on both pads
  ryx::rumble_judged(spinner, 0);
  song.clock(clock++);
  ASSERT_TRUE(display_frame());
  for (Pad* c : {&ds, &xbox}) {
    ASSERT_FALSE(c->rumbles.empty());
    EXPECT_EQ(c->rumbles.back(), std::make_pair(65535, 52428)) << "the last note of its group";
  }

  // the song over (the game clears its song object): the triggers are released
  song.scene(song.g.scene_results);
  song_fixture::put32(song.object, 0);
  ASSERT_TRUE(display_frame());
  want[10] = want[21] = 5;
  want[12] = want[23] = 0;
  EXPECT_EQ(ds.reports.back(), want);
  EXPECT_TRUE(xbox.reports.empty());

  ds_pad.reset();  // unplugged: the display closes them
  xbox_pad.reset();
  ASSERT_TRUE(display_frame());
  song_fixture::fresh_layer();
}

}  // namespace
