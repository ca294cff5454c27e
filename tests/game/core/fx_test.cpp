// Combo effects: the fire's rise, fade and height from the game's combo,
// the hit pulse, the perfect-group flash from the judgements, and what
// the display is handed each frame (read back from display_fx).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "display/display.h"
#include "game/core/ryx_fx.h"
#include "song_fixture.h"

namespace {

using song_fixture::put16;
using song_fixture::put32;
using song_fixture::Song;

// Where the tests lay the play state in main RAM. The code under test finds it through the pointer
// word at g.play_state, not through this constant.
constexpr u32 kPlay = 0x02370000;

struct Fx : testing::Test {
  // The configuration, the effect settings and the fire's own state are all globals, so they are
  // reset before and after each test. The switch is set on by hand because these tests need a
  // running effect whatever the default is.
  void SetUp() override {
    g_cfg = NdsConfig{};
    ryx::effects() = ryx::EffectSettings{};
    ryx::effects().on = true;
    ryx::fx_reset_for_tests();
  }
  void TearDown() override {
    g_cfg = NdsConfig{};
    ryx::effects() = ryx::EffectSettings{};
    ryx::fx_reset_for_tests();
  }
};

struct InSong : Song {
  InSong() : Song("VLVE") { put32(g.play_state, kPlay); }
  // The counter is 16 bits wide: -5 is stored as 0xFFFB, which ComboReadsTheGamesCounter uses.
  void combo(int c) { put16(kPlay + g.combo_offset, static_cast<u16>(c)); }
};

// One frame; what the display was handed.
DisplayFx frame(u64 vblank = 600) {
  // A kind of 99 is planted first. If fx_frame handed the display nothing, the 99 would still be
  // there, so a frame left over from an earlier call can't pass for a new one.
  DisplayFx poison;
  poison.kind = 99;
  display_set_fx(poison);
  ryx::fx_frame(vblank);
  return *display_fx();
}

TEST_F(Fx, FireRisesFromCombo30AndFadesAfterTheBreak) {
  InSong song;
  song.combo(29);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(frame().kind, 0) << "combo 29, frame " << i;
  song.combo(30);
  DisplayFx fx;
  // The level climbs by a thirtieth of full fire each frame: frame 15 gives 0.7 x 0.5 = 0.35,
  // frame 30 the whole 0.7.
  for (int i = 1; i <= 30; ++i) {
    fx = frame();
    ASSERT_EQ(fx.kind, 2) << i;
    EXPECT_NEAR(fx.level, 0.7f * std::min(i / 30.0f, 1.0f), 1e-5) << i;
  }
  fx = frame();
  EXPECT_FLOAT_EQ(fx.level, 0.7f) << "full fire at intensity 70";
  song.combo(0);  // a miss
  // The way down takes 45 frames: frame 9 gives 0.7 x 0.8 = 0.56. The loop stops at 44 because
  // rounding decides whether the 45th frame still counts as burning.
  for (int i = 1; i < 45; ++i) {
    fx = frame();
    ASSERT_EQ(fx.kind, 2) << i;
    EXPECT_NEAR(fx.level, 0.7f * (1 - i / 45.0f), 1e-4) << i;
  }
  // the 45th frame leaves single-precision dust at most, and the next none
  EXPECT_LT(frame().level, 1e-5f);
  EXPECT_EQ(frame().kind, 0) << "out after 45 frames";

  // leaving the song fades it too
  song.combo(40);
  // Thirty frames bring the fire back to full. The combo then stays at 40, so the fade that
  // follows can only come from the change of scene.
  for (int i = 0; i < 30; ++i) frame();
  song.scene(song.g.scene_results);
  EXPECT_EQ(frame().kind, 2);
  EXPECT_NEAR(display_fx()->level, 0.7f * (1 - 1 / 45.0f), 1e-4);
}

TEST_F(Fx, HeightEasesTowardTheCombo) {
  InSong song;
  // Each frame covers 3 % of the distance left. At combo 90 the height goes 0.015, then 0.015 +
  // 0.485 x 0.03 = 0.02955.
  struct Case {
    int combo;
    float target;
  } const cases[] = {{90, 0.5f}, {200, 1.0f}, {30, 0.0f}};
  for (Case const& c : cases) {
    ryx::fx_reset_for_tests();
    song.combo(c.combo);
    float heat = 0;
    for (int i = 0; i < 100; ++i) {
      heat += (c.target - heat) * 0.03f;
      EXPECT_NEAR(frame().heat, heat, 1e-5) << c.combo << " frame " << i;
    }
  }
  // below 30 the height holds while the fire fades
  ryx::fx_reset_for_tests();
  song.combo(90);
  for (int i = 0; i < 20; ++i) frame();
  float const held = display_fx()->heat;
  // Twenty frames reach about 0.23. Without this check a height stuck at 0 would pass the hold
  // below.
  EXPECT_GT(held, 0.2f);
  song.combo(10);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(frame().heat, held) << i;
}

TEST_F(Fx, PerfectGroupFlashesWithTheNextGroupsFirstJudgement) {
  InSong song;
  song.combo(40);
  frame();
  // Sends the grades with positions counted from 1. Position 1 is what closes the group before it,
  // so a group is judged only once the next one begins.
  auto group = [](std::vector<int> const& grades) {
    for (size_t i = 0; i < grades.size(); ++i) ryx::fx_judged(grades[i], static_cast<int>(i + 1));
  };
  group({0, 0, 0, 0});
  EXPECT_FLOAT_EQ(frame().flash, 0) << "the group's last note does not flash yet";
  group({0});  // the next group's first judgement
  // The flash has already decayed once when it is first seen: 0.93, then 0.93 x 0.93 = 0.8649.
  EXPECT_FLOAT_EQ(frame().flash, 0.93f);
  EXPECT_FLOAT_EQ(frame().flash, 0.8649f);
  EXPECT_EQ(display_fx()->kind, 2);

  struct Case {
    char const* name;
    std::vector<int> grades;
    bool flashes;
  } const cases[] = {
      {"one-note group", {0}, true},
      {"a 100 in it", {0, 1, 0, 0}, true},
      {"a miss in it", {0, 0, 3}, true},
      {"flashes off", {0, 0, 0, 0}, false},
  };
  for (Case const& c : cases) {
    // The closing judgement of the previous case leaves a group open, and the reset drops it so
    // that it can't mix with this case's grades.
    ryx::fx_reset_for_tests();
    ryx::effects().flashes = c.flashes;
    group(c.grades);
    group({0});
    EXPECT_FLOAT_EQ(frame().flash, 0) << c.name;
  }
}

TEST_F(Fx, EveryHitPulses) {
  InSong song;
  song.combo(35);
  frame();
  ryx::fx_judged(2, 3);  // a 50 is a hit too
  // A hit starts the pulse at 1 and each frame keeps 88 %: 0.88, 0.7744, 0.6815. The miss below
  // neither restarts nor stops that decay.
  EXPECT_FLOAT_EQ(frame().pulse, 0.88f);
  EXPECT_FLOAT_EQ(frame().pulse, 0.88f * 0.88f);
  ryx::fx_judged(3, 4);
  EXPECT_FLOAT_EQ(frame().pulse, 0.88f * 0.88f * 0.88f) << "a miss is no hit";
}

TEST_F(Fx, WhatTheDisplayIsHanded) {
  InSong song;
  song.combo(50);
  DisplayFx fx = frame(900);
  EXPECT_EQ(fx.kind, 2);
  // Time is the VBlank count in seconds at 60 a second: 900 / 60 = 15.
  EXPECT_FLOAT_EQ(fx.time, 15.0f);
  EXPECT_FLOAT_EQ(fx.phase, 0);
  EXPECT_FALSE(fx.debug);
  // The key's presence is enough; its value is empty.
  g_cfg.ports["fx-debug"] = "";
  EXPECT_TRUE(frame().debug);

  // switched off, or a game without a song scene: no effect, and the state
  // stands still
  ryx::effects().on = false;
  EXPECT_EQ(frame().kind, 0);
  ryx::effects().on = true;
  // The frame drawn while switched off did not count, so this is the third step of the rise: 0.7 x
  // 3 / 30 = 0.07.
  EXPECT_NEAR(frame().level, 0.7f * 3 / 30, 1e-5) << "two frames before, one after";
  ryx::Game no_song = song.g;
  no_song.scene_song = 0;
  ryx::set_game_for_tests(&no_song);
  EXPECT_EQ(frame().kind, 0);
  // no_song is a local, so the song's own description is put back before it goes out of scope.
  ryx::set_game_for_tests(&song.g);
}

TEST_F(Fx, ComboReadsTheGamesCounter) {
  InSong song;
  song.combo(123);
  EXPECT_EQ(ryx::combo(), 123);
  song.combo(-5);
  EXPECT_EQ(ryx::combo(), 0);
  put32(song.g.play_state, 0x01FFFF00);  // not in main RAM
  EXPECT_EQ(ryx::combo(), 0);
}

TEST_F(Fx, KeysAndTheComboLog) {
  g_cfg.ports = {{"fx", "off"}, {"fx-intensity", "500"}};
  ryx::fx_options();
  EXPECT_FALSE(ryx::effects().on);
  // Intensity is held to 10 through 100: 500 becomes 100 and, below, 3 becomes 10.
  EXPECT_EQ(ryx::effects().intensity, 100);
  g_cfg.ports = {{"fx", ""}, {"fx-intensity", "3"}};
  ryx::fx_options();
  EXPECT_TRUE(ryx::effects().on);
  EXPECT_EQ(ryx::effects().intensity, 10);

  InSong song;
  g_cfg.ports = {{"combo-log", ""}};
  testing::internal::CaptureStderr();
  u64 v = 100;
  // A line is due on the first frame, on reaching 10 and 20, and on each fall. The values 1, 9,
  // the repeated 10 and 11 must stay silent.
  for (int c : {0, 1, 9, 10, 10, 11, 20, 4, 0}) {
    song.combo(c);
    frame(v++);
  }
  std::string log = testing::internal::GetCapturedStderr();
  for (char const* line : {"combo 0 at VBlank 100", "combo 10 at VBlank 103", "combo 20 at VBlank 106",
                           "combo 4 at VBlank 107", "combo 0 at VBlank 108"})
    EXPECT_NE(log.find(std::string("ryx fx: ") + line), std::string::npos) << line << "\n" << log;
  // The search above finds the expected lines; the count proves that the nine frames logged no
  // others.
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("ryx fx: combo", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 5u) << log;
}

}  // namespace
