// Frame pacing on a clock of the test's own: the present of a window whose
// driver either blocks until the next refresh (vertical sync) or returns
// at once, waits that move the clock, and frames whose emulation takes a
// chosen time.
#include "display/pace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Fake {
  u64 t = 1000000000;     // the clock, ns
  double refresh_ns = 0;  // the display's refresh; 0: presents never block
  bool blocks = true;     // the driver honours the swap interval
  bool refuses = false;   // asking for interval 1 fails
  int interval = 0;
  u64 present_ns = 300000;  // a present that does not wait
  int presents = 0, sleeps = 0;
  double speed = 0;
  std::vector<u64> frame_ends;
};
Fake f;

u64 fake_now() { return f.t; }
void fake_sleep(u64 when) {
  ++f.sleeps;
  if (when > f.t) f.t = when;
}
void fake_present() {
  ++f.presents;
  if (f.interval == 1 && f.blocks && f.refresh_ns > 0) {
    // up to the next refresh boundary
    // (a clock already on a boundary waits for the next one)
    double n = std::floor(static_cast<double>(f.t) / f.refresh_ns + 1e-6) + 1;
    f.t = static_cast<u64>(std::ceil(n * f.refresh_ns));
  } else {
    f.t += f.present_ns;
  }
}
bool fake_set_swap(int i) {
  if (i == 1 && f.refuses) return false;
  f.interval = i;
  return true;
}
int fake_swap() { return f.interval; }
void fake_speed(double s) { f.speed = s; }

class Pace : public testing::Test {
 protected:
  // A window opened by other tests of this process keeps its pacing.
  void SetUp() override {
    saved_ = pace_state();
    saved_host_ = pace_host();
    f = Fake{};
    pace_reset();
    pace_set_host({fake_now, fake_sleep, fake_present, fake_set_swap, fake_swap, fake_speed, nullptr});
  }
  void TearDown() override {
    pace_set_state(saved_);
    pace_set_host(saved_host_);
  }
  PaceState saved_;
  PaceHost saved_host_;
  void set(float hz, int fps, int vsync = 0) {
    f.refresh_ns = hz > 0 ? 1e9 / hz : 0;
    pace_set(hz, fps, vsync, false, "test");
    pace_start();
  }
  // The emulation of a frame taking work_ns, then its host frame as the
  // display runs it.
  void frame(u64 work_ns = 2000000) {
    f.t += work_ns;
    u64 start = pace_frame_start();
    if (pace_turbo_skip()) return;
    pace_present();
    pace_frame_end(start, 1, true);
    f.frame_ends.push_back(f.t);
  }
  void frames(int n, u64 work_ns = 2000000) {
    for (int i = 0; i < n; ++i) frame(work_ns);
  }
  // Mean interval between the ends of the last n frames, ns.
  double mean_interval(int n) {
    size_t e = f.frame_ends.size();
    return static_cast<double>(f.frame_ends[e - 1] - f.frame_ends[e - 1 - n]) / n;
  }
};

TEST_F(Pace, PictureRatesAgainstRefreshRates) {
  struct Case {
    float hz;
    int fps;
    int locked;
    bool vsync;
    double frame_ns;
  };
  Case const cases[] = {
      {120.0f, 120, 2, true, 2e9 / 120.0},  // two refreshes a game frame
      {240.0f, 240, 4, true, 4e9 / 240.0},
      {144.0f, 120, 0, true, 1e9 / 60.0},   // not a match: the clock, vsync since hz > fps
      {59.94f, 60, 1, true, 1e9 / 59.94f},  // within 1%
      // the lock tolerance, 1% of the picture rate: just inside, just outside
      {59.41f, 60, 1, true, 1e9 / 59.41f},
      {59.39f, 60, 0, false, 1e9 / 60.0},
      {121.19f, 120, 2, true, 2e9 / 121.19f},
      {121.21f, 120, 0, true, 1e9 / 60.0},
      {60.0f, 120, 0, false, 1e9 / 60.0},
      {0.0f, 60, 0, false, 1e9 / 60.0},  // unknown refresh: no lock
      // a rate that is no whole multiple of 60 never locks: the game stays
      // at 60 frames a second (90 Hz would run it at 90, 30 Hz at none)
      {90.0f, 90, 0, false, 1e9 / 60.0},
      {30.0f, 30, 0, false, 1e9 / 60.0},
      {45.0f, 45, 0, false, 1e9 / 60.0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, " << c.fps << " pictures");
    pace_reset();
    set(c.hz, c.fps);
    PaceState const& s = pace_state();
    EXPECT_EQ(s.locked, c.locked);
    EXPECT_EQ(s.vsync, c.vsync);
    EXPECT_EQ(f.interval, c.vsync ? 1 : 0);
    EXPECT_NEAR(s.frame_ns, c.frame_ns, 1.0);
    EXPECT_NEAR(s.picture_ns, 1e9 / c.fps, 1.0);
    EXPECT_TRUE(std::isfinite(f.speed));
    EXPECT_NEAR(f.speed, kDsFrameNs / c.frame_ns, 1e-9);
  }
}

TEST_F(Pace, DsPaceWantsTheVsyncFrom50Hz) {
  struct Case {
    float hz;
    int vsync_mode;
    bool vsync;
  };
  Case const cases[] = {{60.0f, 0, true}, {50.0f, 0, true}, {48.0f, 0, false},
                        {0.0f, 0, false}, {48.0f, 1, true}, {60.0f, 2, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, vsync mode " << c.vsync_mode);
    pace_reset();
    set(c.hz, 0, c.vsync_mode);
    EXPECT_EQ(pace_state().vsync, c.vsync);
    EXPECT_EQ(f.interval, c.vsync ? 1 : 0);
    EXPECT_NEAR(pace_state().frame_ns, kDsFrameNs, 1e-6);
    EXPECT_EQ(f.speed, 1.0);
  }
}

TEST_F(Pace, LockedAt120HzPresentsTwiceAFrameAndHolds) {
  set(120.0f, 120);
  frames(300);
  EXPECT_EQ(pace_state().locked, 2);
  EXPECT_EQ(pace_state().run_pictures, 600u);
  EXPECT_NEAR(mean_interval(200), 2e9 / 120.0, 2.0);
  EXPECT_EQ(f.sleeps, 0);  // the vertical sync waits, not the clock
}

TEST_F(Pace, At144HzTheClockPacesSixtyFramesWithUpTo120Pictures) {
  set(144.0f, 120);
  frames(300);
  EXPECT_EQ(pace_state().locked, 0);
  EXPECT_NEAR(mean_interval(240), 1e9 / 60.0, 1e9 / 60.0 * 0.001);
  u64 pictures = pace_state().run_pictures;
  EXPECT_LE(pictures, 600u);
  EXPECT_GE(pictures, 300u);
}

TEST_F(Pace, At5994HzTheClockTakesOverWhenTheVsyncDoesNotHold) {
  f.blocks = false;  // the driver takes the interval and does not wait
  set(59.94f, 60);
  ASSERT_EQ(pace_state().locked, 1);
  testing::internal::CaptureStderr();
  frames(120);
  EXPECT_EQ(pace_state().locked, 1);  // the check starts after 120 frames
  frames(1);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pace_state().locked, 0);
  EXPECT_NE(log.find("display: the vertical sync does not hold the frames ("), std::string::npos) << log;
  EXPECT_NE(log.find("the clock keeps the pace"), std::string::npos);
  // from then on the clock keeps the locked frame time
  frames(200);
  EXPECT_NEAR(mean_interval(150), 1e9 / 59.94f, 2.0);
  EXPECT_NEAR(f.speed, kDsFrameNs / (1e9 / 59.94f), 1e-6);
}

// The lock is dropped when the locked frames come in less than 0.8 frame
// times on average; just above that it stays.
TEST_F(Pace, TheLockHoldsDownToFourFifthsOfAFrame) {
  struct Row {
    double interval;  // of the locked frames, in frame times
    bool stays;
  };
  Row const rows[] = {{0.81, true}, {0.79, false}};
  for (Row const& r : rows) {
    SCOPED_TRACE(r.interval);
    pace_reset();
    f = Fake{};
    f.blocks = false;  // the frames come as fast as the work allows
    set(59.94f, 60);
    ASSERT_EQ(pace_state().locked, 1);
    double frame_ns = pace_state().frame_ns;
    testing::internal::CaptureStderr();
    frames(200, static_cast<u64>(r.interval * frame_ns) - f.present_ns);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pace_state().locked, r.stays ? 1 : 0);
  }
}

TEST_F(Pace, At5994HzALockThatHoldsStays) {
  set(59.94f, 60);
  frames(400);
  EXPECT_EQ(pace_state().locked, 1);
  EXPECT_NEAR(mean_interval(300), 1e9 / 59.94f, 2.0);
}

TEST_F(Pace, At48HzTheClockPacesTheDsRate) {
  set(48.0f, 0);
  frames(200);
  EXPECT_FALSE(pace_state().vsync);
  EXPECT_EQ(f.presents, 200);  // one picture a frame, no presenting to wait
  EXPECT_NEAR(mean_interval(190), kDsFrameNs, 1.0);
}

TEST_F(Pace, DsPaceWithVsyncPresentsAgainOnlyToWaitForTheDeadline) {
  set(60.0f, 0);
  frames(2000);
  // 59.83 frames a second on a 60 Hz vertical sync: now and then a picture
  // is shown twice to keep the DS's pace
  EXPECT_NEAR(mean_interval(1800), kDsFrameNs, kDsFrameNs * 0.001);
  EXPECT_GT(f.presents, 2000);
  EXPECT_LT(f.presents, 2020);
  EXPECT_EQ(f.sleeps, 0);
}

TEST_F(Pace, UncappedPresentsUntilTheDeadline) {
  set(60.0f, -1);
  EXPECT_FALSE(pace_state().vsync);
  frames(100);
  EXPECT_NEAR(mean_interval(90), kDsFrameNs, f.present_ns + 1.0);
  EXPECT_GT(f.presents, 100 * 40);  // 0.3 ms presents in 16.7 ms frames
}

TEST_F(Pace, AStallIsLateAndTheDeadlineMovesToNow) {
  set(60.0f, 0, 2);
  frames(80);
  testing::internal::CaptureStderr();
  frame(120000000);
  std::string log = testing::internal::GetCapturedStderr();
  PaceState const& s = pace_state();
  EXPECT_EQ(s.late_frames, 1u);
  EXPECT_GE(s.late_worst_ns, 120000000u);
  EXPECT_LT(s.late_worst_ns, 125000000u);
  EXPECT_EQ(s.next_ns, f.frame_ends.back());  // not caught up
  EXPECT_NE(log.find("display: a frame 12"), std::string::npos) << log;
  EXPECT_NE(log.find("ms after the one before (the game's run of it 12"), std::string::npos) << log;
  // the next frame takes its full time, not what the stall cost
  frame();
  EXPECT_NEAR(static_cast<double>(f.frame_ends.back() - f.frame_ends[f.frame_ends.size() - 2]), kDsFrameNs,
              1.0);
  EXPECT_EQ(pace_state().late_frames, 1u);
  EXPECT_GE(pace_state().run_worst_ns, 120000000u);
}

// A frame is late from 1.5 frame times after the one before.
TEST_F(Pace, LateFromOneAndAHalfFrames) {
  struct Row {
    double interval;  // since the frame before, in frame times
    u64 late;
  };
  Row const rows[] = {{1.49, 0}, {1.51, 1}};
  for (Row const& r : rows) {
    SCOPED_TRACE(r.interval);
    pace_reset();
    f = Fake{};
    set(60.0f, 0, 2);  // the DS's pace by the clock
    frames(80);
    ASSERT_EQ(pace_state().late_frames, 0u);
    frame(static_cast<u64>(r.interval * kDsFrameNs) - f.present_ns);
    EXPECT_EQ(pace_state().late_frames, r.late);
  }
}

TEST_F(Pace, SixtyTurboFramesDrawThreePicturesAndWaitForNothing) {
  set(60.0f, 0);
  int presents = f.presents;
  display_set_turbo(true);
  EXPECT_EQ(f.interval, 0);  // no vertical sync in turbo
  int due = 0;
  for (int i = 0; i < 60; ++i) {
    if (pace_picture_due()) ++due;
    frame();
  }
  EXPECT_EQ(f.presents - presents, 3);
  EXPECT_EQ(due, 3);
  EXPECT_EQ(f.sleeps, 0);
  EXPECT_EQ(pace_state().turbo_frames, 60u);
  // the count goes on across turbo periods
  display_set_turbo(false);
  EXPECT_EQ(f.interval, 1);
  EXPECT_EQ(pace_state().run_frames, 0u);  // leaving turbo restarts the statistics
  display_set_turbo(true);
  presents = f.presents;
  frames(19);
  EXPECT_EQ(f.presents - presents, 0);
  frame();
  EXPECT_EQ(f.presents - presents, 1);
}

TEST_F(Pace, ARefusedVsyncLeavesTheGameUnlocked) {
  f.refuses = true;
  set(120.0f, 120, 1);
  EXPECT_FALSE(pace_state().vsync);
  EXPECT_EQ(pace_state().locked, 0);
  EXPECT_EQ(f.interval, 0);
  EXPECT_NEAR(pace_state().frame_ns, 1e9 / 60.0, 1.0);
  frames(200);
  EXPECT_NEAR(mean_interval(150), 1e9 / 60.0, 1.0);
}

TEST_F(Pace, TheDescriptionNamesTheMode) {
  struct Case {
    float hz;
    int fps, vsync;
    char const* text;
  };
  Case const cases[] = {
      {60.0f, 0, 0, "display: test, 60.00 Hz, the DS's pace, with the vertical sync"},
      {48.0f, 0, 0, "display: test, 48.00 Hz, the DS's pace, by the clock"},
      {60.0f, -1, 2,
       "display: test, 60.00 Hz, the DS's pace by the clock, pictures uncapped, the vertical sync never"},
      {120.0f, 120, 0,
       "display: test, 120.00 Hz, the game at 60.00 frames a second, 2 refreshes each, the vertical sync the "
       "clock"},
      {60.0f, 60, 1,
       "display: test, 60.00 Hz, the game at 60.00 frames a second, 1 refresh each, the vertical sync the "
       "clock, the "
       "vertical sync always"},
      {144.0f, 120, 0,
       "display: test, 144.00 Hz, the game at 60 frames a second, 120 pictures a second by the clock, with "
       "the "
       "vertical sync"},
  };
  for (Case const& c : cases) {
    testing::internal::CaptureStderr();
    set(c.hz, c.fps, c.vsync);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string(c.text) + "\n"), std::string::npos) << log;
  }
}

}  // namespace
