// The fast-forward over intros, breaks and outros through the real input
// hook, with Button mode off (it works either way).
#include <gtest/gtest.h>

#include "display/pace.h"
#include "game/core/ryx_ffwd.h"
#include "song_fixture.h"

namespace {

using song_fixture::apply;
using song_fixture::Frame;
using song_fixture::Out;
using song_fixture::put32;
using song_fixture::Song;

constexpr u32 kSouth = 1u << 0;
constexpr u32 kStart = 1u << 6;

struct Ffwd : testing::Test {
  u64 vblank = 1000;

  void SetUp() override {
    song_fixture::fresh_layer();
    g_cfg.ports["buttons-log"] = "";
    ryx::buttons_options();
    ryx::buttons().on = false;
  }
  void TearDown() override { song_fixture::fresh_layer(); }

  Out frame(Song& song, u32 clock, u32 pad = 0, bool touch = false) {
    song.clock(clock);
    Frame f;
    f.pad = pad;
    f.touch = touch;
    f.x = 30;
    f.y = 40;
    return apply(vblank++, f);
  }

  // Frames from clock `from` on, pressing at the first; returns the clock
  // of the first frame that is no longer fast-forwarded.
  u32 run_from(Song& song, u32 from, u32 pad = kSouth, bool touch = false) {
    frame(song, from, pad, touch);
    u32 c = from + 1;
    while (ryx::ffwd_active() && c < from + 20000) frame(song, c++);
    return c;
  }
};

TEST_F(Ffwd, IntroOfTheSecondGame) {
  Song song("KZMJ");
  song.tap(400, 460, 100, 100);
  testing::internal::CaptureStderr();
  Out press = frame(song, 100, kSouth | kStart);
  EXPECT_TRUE(ryx::ffwd_active());
  EXPECT_TRUE(display_turbo());
  EXPECT_EQ(press.keys, kKeyStart);  // the press itself: only the pad's keys go
  EXPECT_FALSE(press.touch);
  for (u32 c = 101; c <= 308; ++c) {
    Out o = frame(song, c, kStart, true);
    ASSERT_EQ(o.keys, 0u) << c;  // withheld
    ASSERT_FALSE(o.touch) << c;
    ASSERT_TRUE(ryx::ffwd_active()) << c;
  }
  Out last = frame(song, 309, kStart);
  EXPECT_EQ(last.keys, 0u);
  EXPECT_FALSE(ryx::ffwd_active());
  EXPECT_FALSE(display_turbo());
  EXPECT_EQ(frame(song, 310, kStart).keys, kKeyStart);  // normal play, 90 frames before the note appears
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx buttons: fast-forward from song frame 100 (the intro)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx buttons: fast-forward over at song frame 309\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("a press at"), std::string::npos) << log;
}

TEST_F(Ffwd, NoIntroWithin90FramesOrWhereTheSkipButtonDoesIt) {
  {
    Song song("KZMJ");
    song.tap(80, 140, 100, 100);
    testing::internal::CaptureStderr();
    frame(song, 20, kSouth);
    EXPECT_FALSE(ryx::ffwd_active());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("ryx buttons: fast-forward"), std::string::npos) << log;
    EXPECT_EQ(log.find("ryx buttons: a press"), std::string::npos) << log;
  }
  {
    // the first game skips its intro by the skip button; its lead-in of
    // 150 frames is no break either (150 - 210 is below 0, not a wrapped
    // large number)
    Song song("VLVE");
    song.tap(150, 600, 100, 100);
    ryx::buttons_reset_for_tests();
    testing::internal::CaptureStderr();
    frame(song, 100, kSouth);
    EXPECT_FALSE(ryx::ffwd_active());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("ryx buttons: fast-forward"), std::string::npos) << log;
    EXPECT_EQ(log.find("ryx buttons: a press"), std::string::npos) << log;
  }
}

TEST_F(Ffwd, OutroRunsToTheEndOfTheSong) {
  Song song("KZ2J");
  song.tap(1940, 2000, 100, 100);
  frame(song, 2002, kSouth);
  EXPECT_FALSE(ryx::ffwd_active());  // only 2 frames after the last hit
  frame(song, 2003, 0);
  testing::internal::CaptureStderr();
  frame(song, 2004, kSouth);
  EXPECT_TRUE(ryx::ffwd_active());
  for (u32 c = 2005; c < 2300; ++c) frame(song, c);
  EXPECT_TRUE(ryx::ffwd_active());  // a target of 0: the clock never ends it
  song.scene(song.g.scene_results);
  frame(song, 2300);
  EXPECT_FALSE(ryx::ffwd_active());
  EXPECT_FALSE(display_turbo());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("fast-forward from song frame 2004 (the outro)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("fast-forward over at song frame 2300\n"), std::string::npos) << log;
}

struct BreakCase {
  u32 press;
  bool touch;
  bool skipped;
  char const* line;  // the press's line, or null for none
};

TEST_F(Ffwd, Breaks) {
  // last note over at 1000, the next appears at 1500 and is hit at 1560
  BreakCase const cases[] = {
      {1100, false, true,
       "ryx buttons: a press at song frame 1100, last note over at 1000, next appears 1500 (at 1560): a "
       "break, "
       "skipped\n"},
      {1100, true, true, "a break, skipped\n"},  // a new touch skips breaks too
      {1300, false, false,
       "ryx buttons: a press at song frame 1300, last note over at 1000, next appears 1500 (at 1560): not a "
       "break\n"},
      {1050, false, false, "not a break\n"},  // too soon after the last note
      {1520, false, false, nullptr},          // a note on screen
      {1400, false, false, nullptr},          // the next note appears within 121 frames
  };
  for (BreakCase const& c : cases) {
    SCOPED_TRACE(c.press);
    Song song("KZ2J");
    ryx::buttons_reset_for_tests();
    song.tap(940, 1000, 100, 100);
    song.tap(1500, 1560, 100, 100);
    song.tap(1600, 1660, 100, 100);
    frame(song, c.press - 1);
    testing::internal::CaptureStderr();
    u32 end = run_from(song, c.press, c.touch ? 0 : kSouth, c.touch);
    std::string log = testing::internal::GetCapturedStderr();
    if (c.skipped) {
      EXPECT_EQ(end, 1410u);
      EXPECT_NE(log.find("fast-forward from song frame " + std::to_string(c.press) + " (a break)"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("fast-forward over at song frame 1409\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(end, c.press + 1);
      EXPECT_EQ(log.find("fast-forward"), std::string::npos) << log;
    }
    if (c.line)
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("a press at"), std::string::npos) << log;
  }
}

TEST_F(Ffwd, SliderEndCountsAsTheNoteBeingOver) {
  // a slider hit at 900 running two passes of 50 frames ends at 1000
  Song song("KZ2J");
  song.slider(840, 900, std::vector<std::pair<i32, i32>>(50, {10, 21}), 2);
  song.tap(1500, 1560, 100, 100);
  frame(song, 1099);
  testing::internal::CaptureStderr();
  run_from(song, 1100);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("last note over at 1000, next appears 1500 (at 1560): a break, skipped"),
            std::string::npos)
      << log;
}

TEST_F(Ffwd, EndsWhenTheSongObjectIsLostOrTheClockJumps) {
  Song song("KZMJ");
  song.tap(400, 460, 100, 100);
  frame(song, 100, kSouth);
  ASSERT_TRUE(ryx::ffwd_active());
  put32(song.object, 0);
  frame(song, 101);
  EXPECT_FALSE(ryx::ffwd_active());

  put32(song.object, song.g.song_tag);
  ryx::buttons_reset_for_tests();
  frame(song, 100, kSouth);
  ASSERT_TRUE(ryx::ffwd_active());
  // a clock word of 0xFFFFFFFF is past any target (not wrapped round to 1)
  frame(song, 0xFFFFFFFFu);
  EXPECT_FALSE(ryx::ffwd_active());
}

TEST_F(Ffwd, EndsAfterThreeMinutes) {
  Song song("KZ2J");
  song.tap(1940, 2000, 100, 100);
  u64 start = vblank;
  frame(song, 2100, kSouth);
  ASSERT_TRUE(ryx::ffwd_active());
  while (ryx::ffwd_active() && vblank < start + 20000) frame(song, 2100);
  EXPECT_EQ(vblank - 1 - start, 10801u);
}

TEST_F(Ffwd, ButtonModeStaysOutWhileActive) {
  Song song("KZMJ");
  ryx::buttons().on = true;
  song.tap(400, 460, 100, 100);
  frame(song, 100, kSouth);
  ASSERT_TRUE(ryx::ffwd_active());
  EXPECT_EQ(ryx::song_view().valid, 0);
  Out o = frame(song, 101, kSouth | 2);
  EXPECT_FALSE(o.touch);
}

}  // namespace
