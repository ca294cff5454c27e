// The scheduler: slices, events, halting, the VBlank limit and DS time,
// with guest threads made of small native bodies.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/coro.h"
#include "machine/nds.h"

namespace {

u64 g_seen_now_inside;
int g_seen_running;
std::vector<u64> g_slice_starts;  // machine time seen by the ARM9 in each slice

void tick(ArmContext& c) {
  i32 b = c.budget;
  c.budget = b - 1;
  if (b <= 0) arm_poll(c);
}

// ARM9 body: a loop of calls that never ends.
void spin9(ArmContext& c) {
  for (;;) {
    tick(c);
    g_seen_now_inside = nds_now();
    g_seen_running = nds_running();
    if (g_slice_starts.empty() || g_slice_starts.back() != g_now) g_slice_starts.push_back(g_now);
  }
}

// ARM7 body: waits for an interrupt, counts the wake-ups in r0.
void halt7(ArmContext& c) {
  for (;;) {
    nds_halt(c);
    ++c.r[0];
  }
}

ArmFunc const k9[] = {{0x02000000, spin9}};
ArmFunc const k7[] = {{0x02380000, halt7}};
ArmSegment const kSeg9[] = {{0x02000000, 4, 0, 0}};
ArmSegment const kSeg7[] = {{0x02380000, 4, 0, 0}};
ArmModule const kM9 = {"ARM9", 9, kSeg9, 1, k9, 1, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const kM7 = {"ARM7", 7, kSeg7, 1, k7, 1, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const* const kList[] = {&kM9, &kM7};

std::vector<int> g_fired;

void line_event(u64 when) {
  nds_count_vblank();
  nds_schedule(kEvLine, when + kFrameCycles);
}

// A fresh machine running the two modules of list, one thread each at the
// start of its function.
void start(ArmModule const* const* list) {
  g_cfg = NdsConfig{};
  g_stop = nullptr;
  arm_set_module_list(list, 2);
  arm_activate(list[0]);
  arm_activate(list[1]);
  nds_reset_cpus();
  coro_main();
  new_thread(9, 0x02000000);
  new_thread(7, 0x02380000);
}

struct Sched : ::testing::Test {
  void SetUp() override {
    start(kList);
    nds_event_set(kEvLine, line_event);
    nds_schedule(kEvLine, 817920);
    g_fired.clear();
  }
  void TearDown() override {
    g_stop = nullptr;
    g_cfg = NdsConfig{};
    arm_set_module_list(nullptr, 0);
  }
};

TEST_F(Sched, VBlanksCountOnTimeAndCpusKeepUp) {
  for (u64 n = 1; n <= 3; ++n) {
    ASSERT_TRUE(nds_run_frame());
    EXPECT_EQ(nds_vblanks(), n);
    EXPECT_EQ(g_now, 817920 + (n - 1) * kFrameCycles);
  }
  ArmContext& c9 = nds_cpu(9);
  EXPECT_GE(c9.clock, g_now);
  EXPECT_LE(c9.clock, g_now + 33 * 16);
  // inside a guest thread the time is the CPU's own clock
  EXPECT_EQ(g_seen_running, 9);
  EXPECT_GE(g_seen_now_inside + 33 * 16, g_now);
  EXPECT_EQ(nds_running(), 0);
  EXPECT_EQ(nds_now(), g_now);
}

TEST_F(Sched, NoEventMeansQuarterLineSlices) {
  nds_cancel(kEvLine);
  g_cfg.vblanks = 0;
  // a stop from an event ends the frame; slices of 1,065 cycles land on it
  nds_event_set(kEvFree, [](u64) { nds_stop("test"); });
  nds_schedule(kEvFree, 10 * kSliceCycles + 5);
  g_slice_starts.clear();
  EXPECT_FALSE(nds_run_frame());
  EXPECT_EQ(g_now, 10 * kSliceCycles + 5);
  ASSERT_GE(g_slice_starts.size(), 9u);
  for (size_t k = 1; k < g_slice_starts.size(); ++k)
    EXPECT_EQ(g_slice_starts[k] - g_slice_starts[k - 1], kSliceCycles) << k;
}

TEST_F(Sched, EventsFireEarliestFirstTiesInSlotOrder) {
  nds_cancel(kEvLine);
  nds_event_set(3, [](u64 w) {
    g_fired.push_back(3);
    nds_schedule(4, w);  // due at once: fires in the same loop
  });
  nds_event_set(2, [](u64) { g_fired.push_back(2); });
  nds_event_set(4, [](u64) { g_fired.push_back(4); });
  nds_event_set(5, [](u64) {
    g_fired.push_back(5);
    nds_stop("done");
  });
  nds_schedule(3, 5000);
  nds_schedule(2, 5000);
  nds_schedule(5, 6000);
  EXPECT_FALSE(nds_run_frame());
  EXPECT_EQ(g_fired, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_STREQ(g_stop, "done");
}

TEST_F(Sched, HaltedCpuSleepsUntilAnInterruptIsRequested) {
  ArmContext& c7 = nds_cpu(7);
  ASSERT_TRUE(nds_run_frame());
  EXPECT_TRUE(c7.halted);
  EXPECT_EQ(c7.r[0], 0u);
  EXPECT_EQ(c7.clock, g_now);  // slept through every slice
  c7.ie = 1;
  nds_event_set(kEvFree, [](u64) { nds_irq_raise(7, 0); });
  u64 at = g_now + 100000;
  nds_schedule(kEvFree, at);
  ASSERT_TRUE(nds_run_frame());
  EXPECT_GT(c7.r[0], 0u);
  EXPECT_EQ(g_irq_count[1][0] > 0, true);
}

TEST_F(Sched, VBlankLimit) {
  g_cfg.vblanks = 5;
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(nds_run_frame()) << n;
  EXPECT_STREQ(g_stop, "VBlank limit");
  u64 now = g_now;
  EXPECT_FALSE(nds_run_frame());
  EXPECT_EQ(g_now, now);  // nothing ran
  EXPECT_EQ(nds_vblanks(), 5u);
}

// The game layer moves the limit while the run goes: at or below the count
// it stops at the next check, within one slice; above, at that count.
TEST_F(Sched, VBlankLimitChangedDuringTheRun) {
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(nds_run_frame());
  g_cfg.vblanks = 2;
  u64 now = g_now;
  EXPECT_FALSE(nds_run_frame());
  EXPECT_STREQ(g_stop, "VBlank limit");
  EXPECT_EQ(nds_vblanks(), 3u);
  EXPECT_LE(g_now - now, kSliceCycles);

  g_stop = nullptr;
  g_cfg.vblanks = 0;
  // set from inside a frame, as the input hook does at the VBlank
  nds_event_set(kEvFree, [](u64) { g_cfg.vblanks = nds_vblanks() + 2; });
  nds_schedule(kEvFree, g_now + 1000);
  int frames = 0;
  while (nds_run_frame() && frames < 10) ++frames;
  EXPECT_STREQ(g_stop, "VBlank limit");
  EXPECT_EQ(nds_vblanks(), 5u);
}

TEST_F(Sched, TicksChargeTheClock) {
  g_cfg.ticks9 = 1;
  ASSERT_TRUE(nds_run_frame());
  // one unit per call: the clock still keeps up with the machine
  EXPECT_GE(nds_cpu(9).clock, g_now);
  EXPECT_LE(nds_cpu(9).clock, g_now + 33);
}

// ---- guests that only wait ----

bool g_touch;      // the wait bodies count as touching the machine each turn
u64 g_turns;       // turns of both bodies
u64 g_seen_clock;  // ARM9 clock when it first saw the flag (0: not yet)
constexpr u32 kFlag = 0x02100000;
int g_lines;

void wait9(ArmContext& c) {
  for (;;) {
    ++g_turns;
    if (g_touch) nds_mem_touched();
    if (nds9::ld32(kFlag) && !g_seen_clock) {
      g_seen_clock = c.clock;
      c.r[0] = 1;
    }
    tick(c);
  }
}

void wait7(ArmContext& c) {
  for (;;) {
    ++g_turns;
    if (g_touch) nds_mem_touched();
    tick(c);
  }
}

ArmFunc const kW9[] = {{0x02000000, wait9}};
ArmFunc const kW7[] = {{0x02380000, wait7}};
ArmModule const kWM9 = {"ARM9", 9, kSeg9, 1, kW9, 1, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const kWM7 = {"ARM7", 7, kSeg7, 1, kW7, 1, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
ArmModule const* const kWList[] = {&kWM9, &kWM7};

// What a run leaves that a skipped wait must reproduce.
struct WaitRun {
  u64 now, clock9, clock7, seen, turns;
  u32 polls9, polls7;
  std::vector<void const*> ring9, ring7;
};

// Three frames of line and horizontal-blank events with both CPUs waiting;
// an event at flag_at (0: none) writes the word the ARM9 watches.
WaitRun run_waits(bool touch, u64 flag_at) {
  start(kWList);
  nds9::st32(kFlag, 0);
  g_touch = touch;
  g_turns = g_seen_clock = 0;
  g_lines = 0;
  nds_event_set(kEvHblank, [](u64 w) { nds_schedule(kEvHblank, w + kLineCycles); });
  nds_event_set(kEvLine, [](u64 w) {
    if (++g_lines % kFrameLines == 0) nds_count_vblank();
    nds_schedule(kEvLine, w + kLineCycles);
  });
  nds_event_set(kEvFree, [](u64) { nds9::st32(kFlag, 1); });
  nds_schedule(kEvHblank, 3072);
  nds_schedule(kEvLine, kLineCycles);
  if (flag_at) nds_schedule(kEvFree, flag_at);
  u32 pos9 = g_ring_pos[0], pos7 = g_ring_pos[1];
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(nds_run_frame());
  WaitRun r{g_now,   nds_cpu(9).clock,     nds_cpu(7).clock,     g_seen_clock,
            g_turns, g_ring_pos[0] - pos9, g_ring_pos[1] - pos7, {},
            {}};
  r.ring9.assign(g_ring[0], g_ring[0] + kPollRing);
  r.ring7.assign(g_ring[1], g_ring[1] + kPollRing);
  arm_set_module_list(nullptr, 0);
  return r;
}

// Moving waiting CPUs straight to the next event leaves the clocks, the
// machine time and the poll ring as running every poll does, and a word
// written by an event is seen at the same DS time.
TEST(Waiting, ASkippedWaitLeavesWhatRunningItWould) {
  for (u64 flag_at : {u64{0}, 5 * kLineCycles + 77, kFrameCycles + 3072}) {
    WaitRun ran = run_waits(true, flag_at);
    WaitRun skipped = run_waits(false, flag_at);
    SCOPED_TRACE(flag_at);
    EXPECT_EQ(skipped.now, ran.now);
    EXPECT_EQ(skipped.clock9, ran.clock9);
    EXPECT_EQ(skipped.clock7, ran.clock7);
    EXPECT_EQ(skipped.polls9, ran.polls9);
    EXPECT_EQ(skipped.polls7, ran.polls7);
    EXPECT_EQ(skipped.ring9, ran.ring9);
    EXPECT_EQ(skipped.ring7, ran.ring7);
    EXPECT_EQ(skipped.seen, ran.seen);
    EXPECT_EQ(ran.seen != 0, flag_at != 0);
    // and the guests ran only a small part of their turns
    EXPECT_LT(skipped.turns * 4, ran.turns);
  }
}

}  // namespace
