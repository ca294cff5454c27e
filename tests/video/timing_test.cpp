// The display clock: the 263 lines, DISPSTAT and VCOUNT, the display
// interrupts and the VBlank times, driven through the scheduler with both
// CPUs asleep or by calling the two events in their order.
#include <gtest/gtest.h>

#include "machine/mmio.h"
#include "scene.h"
#include "video/video.h"

namespace {

class Timing : public testing::Test {
 protected:
  void SetUp() override {
    scene_reset();
    g_cfg.vblanks = 0;
    machine_reset();
    for (int cpu : {9, 7}) {
      ArmContext& c = nds_cpu(cpu);
      c.halted = 1;
      c.ie = 0;
      c.iflags = 0;
      c.clock = 0;
    }
    video_dispstat_write(9, 0);
    video_dispstat_write(7, 0);
    video_reset();
    t_ = 0;
  }

  // Runs the events of the current line up to its end (the HBlank, then
  // the start of the next line), with the scheduler's clock at each.
  void next_line() {
    g_now = t_ + kHblankCycles;
    video_hblank(g_now);
    t_ += kLineCycles;
    g_now = t_;
    video_line(g_now);
  }
  void to_line(unsigned v) {
    while (video_vcount() != v) next_line();
  }
  u32 flags(int cpu) { return nds_cpu(cpu).iflags; }

  u64 t_ = 0;
};

TEST_F(Timing, ResetArmsBothEventsAtTheirPhase) {
  EXPECT_TRUE(nds_event_armed(kEvHblank));
  EXPECT_TRUE(nds_event_armed(kEvLine));
  EXPECT_EQ(nds_event_when(kEvHblank), 3072u);
  EXPECT_EQ(nds_event_when(kEvLine), 4260u);
  next_line();
  EXPECT_EQ(nds_event_when(kEvHblank), 3072u + 4260u);
  EXPECT_EQ(nds_event_when(kEvLine), 2u * 4260u);
}

TEST_F(Timing, HblankBitByTheClockBeforeTheEvent) {
  video_dispstat_write(9, 0x6400);  // match line 100, no interrupts
  g_now = 3071;
  EXPECT_EQ(video_dispstat(9), 0x6400u);
  g_now = 3072;
  EXPECT_EQ(video_dispstat(9) & 2, 2u);  // before the HBlank event has run
  video_hblank(3072);
  EXPECT_EQ(video_dispstat(7) & 2, 2u);
  g_now = 4260;
  video_line(4260);
  EXPECT_EQ(video_vcount(), 1u);
  EXPECT_EQ(video_dispstat(9) & 2, 0u);
}

TEST_F(Timing, VblankFlagOnLines192To261) {
  for (unsigned v = 0; v < 263 * 2; ++v) {
    unsigned line = video_vcount();
    g_now = t_;  // the start of the line: no HBlank yet
    bool vblank = line >= 192 && line <= 261;
    ASSERT_EQ(video_dispstat(9) & 1, vblank ? 1u : 0u) << "line " << line;
    ASSERT_EQ(video_dispstat(9) & 2, 0u) << "line " << line;
    next_line();
  }
}

TEST_F(Timing, DispstatWriteKeepsOnlyTheSettings) {
  video_dispstat_write(9, 0xFFFF);
  g_now = 0;
  // Line 0 is not the match line 0x1FF; VBlank and HBlank are off.
  EXPECT_EQ(video_dispstat(9), 0xFFB8u);
  video_dispstat_write(7, 0x0007);
  EXPECT_EQ(video_dispstat(7), 0x0004u);  // match line 0 is line 0
}

TEST_F(Timing, InterruptsOnTime) {
  video_dispstat_write(9, 0x0018);  // VBlank and HBlank interrupts
  video_dispstat_write(7, 0x0008);  // VBlank only
  g_now = 3072;
  video_hblank(3072);
  EXPECT_EQ(flags(9), 2u);
  EXPECT_EQ(flags(7), 0u);
  nds_cpu(9).iflags = 0;
  t_ = 4260;
  g_now = t_;
  video_line(t_);
  to_line(191);
  nds_cpu(9).iflags = 0;
  g_now = t_ + kHblankCycles;
  video_hblank(g_now);
  EXPECT_EQ(flags(9), 2u);
  t_ += kLineCycles;
  g_now = t_;
  video_line(t_);  // line 192
  EXPECT_EQ(flags(9), 3u);
  EXPECT_EQ(flags(7), 1u);
  EXPECT_EQ(video_dispstat(9) & 1, 1u);
}

TEST_F(Timing, VcountMatchOnLine262AndOnTheWrapToLine0) {
  video_dispstat_write(9, 0x06A0);  // match line 0x106 = 262, interrupt on
  video_dispstat_write(7, 0x0020);  // match line 0
  to_line(261);
  EXPECT_EQ(flags(9) & 4, 0u);
  next_line();
  EXPECT_EQ(video_vcount(), 262u);
  EXPECT_EQ(flags(9) & 4, 4u);
  EXPECT_EQ(video_dispstat(9) & 4, 4u);
  EXPECT_EQ(flags(7) & 4, 0u);
  next_line();
  EXPECT_EQ(video_vcount(), 0u);
  EXPECT_EQ(flags(7) & 4, 4u);
  EXPECT_EQ(video_dispstat(7) & 5, 4u);  // VBlank is over
}

TEST_F(Timing, VblankTimesThroughTheScheduler) {
  video_dispstat_write(9, 0x0008);
  for (u64 n = 1; n <= 3; ++n) {
    ASSERT_TRUE(nds_run_frame());
    EXPECT_EQ(nds_vblanks(), n);
    EXPECT_EQ(g_now, 817920u + (n - 1) * 1120380u);
    EXPECT_EQ(video_vcount(), 192u);
    EXPECT_EQ(flags(9) & 1, 1u);
    nds_cpu(9).iflags = 0;
  }
}

}  // namespace
