// The judge hook: the offset shifts the tap the game judges, the kept
// deltas and grade counts, the statistics and the port keys.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "game/core/ryx_timing.h"
#include "machine/config.h"
#include "song_fixture.h"

namespace {

using song_fixture::Song;

// A judge body grading by distance from the note's hit frame, as the
// stand-ins do: |d| <= 2 "300", <= 4 "100", <= 6 "50", later a miss, more
// than 12 frames early no grade (4).
u32 g_seen_r1 = 0;
int g_calls = 0;
u32 g_hit_addr = 0;

void body(ArmContext& ctx) {
  ++g_calls;
  g_seen_r1 = ctx.r[1];
  i32 d = static_cast<i32>(ctx.r[1]) - static_cast<i32>(song_fixture::get32(g_hit_addr) >> 16);
  i32 a = d < 0 ? -d : d;
  ctx.r[0] = d < -12 ? 4 : a <= 2 ? 0 : a <= 4 ? 1 : a <= 6 ? 2 : 3;
}

struct Judge : testing::Test {
  Song song{"KZMJ"};  // a timing block 4 bytes in and the group number at +9
  u32 note = 0;

  void SetUp() override {
    g_cfg = NdsConfig{};
    ryx::timing_options();
    ryx::set_offset(0);
    ryx::timing_reset();
    note = song.tap(940, 1000, 100, 100, 3);
    g_hit_addr = song.t(note) + 20;
    g_calls = 0;
  }

  u32 judge(u32 n, u32 tap) {
    ArmContext ctx{};
    ctx.r[0] = n;
    ctx.r[1] = tap;
    ryx::judge(ctx, body);
    return ctx.r[0];
  }
};

TEST_F(Judge, TimingTable) {
  struct Case {
    int offset;
    u32 tap;
    u32 seen;   // r1 the game's routine sees
    u32 grade;  // what it answers
    bool kept;  // a delta is kept
    i32 delta;
  } const cases[] = {
      {3, 1000, 997, 1, true, 0},    // judged 3 frames early, the tap itself on time
      {3, 1003, 1000, 0, true, 3},   // 3 late counts as on time
      {0, 990, 990, 3, true, -10},   // an early miss is a tap
      {0, 1007, 1007, 3, false, 0},  // a late miss is the game's verdict on an untapped note
      {3, 1009, 1006, 2, true, 9},  {-2, 998, 1000, 0, true, -2},
      {0, 980, 980, 4, false, 0},  // no grade: nothing recorded
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " tap " << c.tap);
    ryx::set_offset(c.offset);
    ryx::timing_reset();
    EXPECT_EQ(judge(note, c.tap), c.grade);
    EXPECT_EQ(g_seen_r1, c.seen);
    ryx::TimingStats s = ryx::timing_stats();
    EXPECT_EQ(s.taps, c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(s.mean, c.delta);
    }
    u32 counted = c.grade <= 3 ? 1 : 0;
    EXPECT_EQ(s.judged[0] + s.judged[1] + s.judged[2] + s.judged[3], counted);
    if (counted) {
      EXPECT_EQ(s.judged[c.grade], 1u);
    }
  }
}

TEST_F(Judge, NoteOutsideMainRamRunsTheBodyUntouched) {
  ryx::set_offset(5);
  for (u32 n : {0u, 0x01FFFFFCu, 0x02400000u, 0x023FFFF0u /* its timing block runs past the end */}) {
    g_calls = 0;
    ArmContext ctx{};
    ctx.r[0] = n;
    ctx.r[1] = 1000;
    ryx::judge(ctx, [](ArmContext& c) {
      ++g_calls;
      g_seen_r1 = c.r[1];
      c.r[0] = 0;
    });
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen_r1, 1000u);
  }
  ryx::TimingStats s = ryx::timing_stats();
  EXPECT_EQ(s.taps, 0);
  EXPECT_EQ(s.judged[0], 0u);
}

TEST_F(Judge, KeepsTheLast200Taps) {
  judge(note, 1008 - 12);  // -4: the first tap, dropped by the 201st
  for (int i = 0; i < 200; ++i) judge(note, 1001);
  ryx::TimingStats s = ryx::timing_stats();
  EXPECT_EQ(s.taps, 200);
  EXPECT_EQ(s.mean, 1.0);
  EXPECT_EQ(s.hist[9], 200);
  EXPECT_EQ(s.judged[0] + s.judged[1], 201u);  // the counts keep everything
}

TEST_F(Judge, StatisticsAndReset) {
  // deltas -1, +1, +3 and an early miss of -12 (in the first bin, with its
  // full value in the mean)
  ryx::set_offset(0);
  for (u32 tap : {999u, 1001u, 1003u, 988u}) judge(note, tap);
  ryx::TimingStats s = ryx::timing_stats();
  EXPECT_EQ(s.taps, 4);
  EXPECT_DOUBLE_EQ(s.mean, (-1 + 1 + 3 - 12) / 4.0);
  double m = s.mean;
  double var = ((-1 - m) * (-1 - m) + (1 - m) * (1 - m) + (3 - m) * (3 - m) + (-12 - m) * (-12 - m)) / 4;
  EXPECT_DOUBLE_EQ(s.spread, std::sqrt(var));
  EXPECT_EQ(s.hist[0], 1);
  EXPECT_EQ(s.hist[7], 1);
  EXPECT_EQ(s.hist[9], 1);
  EXPECT_EQ(s.hist[11], 1);
  EXPECT_EQ(s.judged[0], 2u);
  EXPECT_EQ(s.judged[1], 1u);
  EXPECT_EQ(s.judged[3], 1u);

  // a delta of +12 needs an offset that makes the game see it in its window
  ryx::timing_reset();
  ryx::set_offset(8);
  judge(note, 1012);
  s = ryx::timing_stats();
  EXPECT_EQ(s.hist[16], 1);
  EXPECT_EQ(s.mean, 12.0);

  ryx::timing_reset();
  s = ryx::timing_stats();
  EXPECT_EQ(s.taps, 0);
  EXPECT_EQ(s.mean, 0.0);
  EXPECT_EQ(s.spread, 0.0);
  EXPECT_EQ(s.judged[0], 0u);
  EXPECT_EQ(ryx::offset(), 8);
}

TEST_F(Judge, OffsetClamps) {
  for (auto [in, out] : {std::pair{12, 8}, {-20, -8}, {8, 8}, {-8, -8}, {0, 0}, {INT32_MIN, -8}}) {
    ryx::set_offset(in);
    EXPECT_EQ(ryx::offset(), out);
  }
}

TEST_F(Judge, LogLines) {
  g_cfg.ports["timing-log"] = "";
  g_cfg.ports["offset"] = "3";
  testing::internal::CaptureStderr();
  ryx::timing_options();
  judge(note, 1000);
  judge(note, 1020);  // judged at 1017: a miss after the hit frame
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ryx::offset(), 3);
  EXPECT_NE(log.find("ryx timing: #3 judged 100 at song frame 1000 (+0, judged as -3)\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx timing: #3 judged miss at song frame 1020 (+20, judged as +17), no tap\n"),
            std::string::npos)
      << log;
}

TEST(Timing, PortOffsetReadsLikeAtoiAndClamps) {
  for (auto [value, out] :
       {std::pair{"-3", -3}, {" 5x", 5}, {"abc", 0}, {"99999999999999", 8}, {"-40", -8}}) {
    g_cfg = NdsConfig{};
    g_cfg.ports["offset"] = value;
    ryx::set_offset(1);
    ryx::timing_options();
    EXPECT_EQ(ryx::offset(), out) << value;
  }
  g_cfg = NdsConfig{};
}

// This test binary's module list is empty: the static initialiser found no
// hook point, and the layer's start says which address to hook.
TEST(Timing, NoHookPointIsNamed) {
  EXPECT_FALSE(ryx::timing_hooked());
  Song song("KZMJ");
  g_cfg = NdsConfig{};
  testing::internal::CaptureStderr();
  ryx::timing_options();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx timing: the judge has no hook (recompile with --hook 0202EE30): no offset\n"),
            std::string::npos)
      << log;
}

}  // namespace
