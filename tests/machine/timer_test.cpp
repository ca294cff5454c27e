// Timers against a tick-by-tick model: random writes, reads and stretches
// of DS time on both CPUs, counters compared exactly and interrupts per
// interval, with overflow events fired by the scheduler or left late.
#include <gtest/gtest.h>

#include <random>

#include "io_machine.h"

using io_machine::rd;
using io_machine::wr;

namespace {

// One CPU's four timers, advanced one DS time unit at a time.
struct Model {
  struct Timer {
    u16 reload = 0, control = 0;
    u32 counter = 0;
    u32 phase = 0;  // DS units since the last tick
  } t[4];
  u32 irqs[4] = {};  // overflows that raise an interrupt

  bool enabled(int n) const { return t[n].control & 0x80; }
  bool count_up(int n) const { return n > 0 && (t[n].control & 4); }
  static u32 tick_length(u16 control) {
    static constexpr u32 kTick[4] = {2, 128, 512, 2048};  // the bus clock divided by 1, 64, 256, 1024
    return kTick[control & 3];
  }

  void tick(int n) {
    for (;; ++n) {
      if (++t[n].counter < 0x10000) return;
      t[n].counter = t[n].reload;
      if (t[n].control & 0x40) ++irqs[n];
      if (n == 3 || !enabled(n + 1) || !(t[n + 1].control & 4)) return;
    }
  }
  void step() {
    for (int n = 0; n < 4; ++n)
      if (enabled(n) && !count_up(n) && ++t[n].phase == tick_length(t[n].control)) {
        t[n].phase = 0;
        tick(n);
      }
  }
  void write_control(int n, u16 value) {
    bool was = enabled(n), was_timed = was && !count_up(n);
    t[n].control = value & 0xC7;
    if (!enabled(n)) return;
    if (!was) {
      t[n].counter = t[n].reload;
      t[n].phase = 0;
    } else if (!count_up(n)) {
      t[n].phase = was_timed ? t[n].phase % tick_length(t[n].control) : 0;
    }
  }
};

struct Timers : io_machine::Test {};

// Reload 0xFFFF at prescaler 0 overflows every 2 units: ten units late,
// the counter is 0xFFFF, one interrupt is raised and five overflows reach
// the count-up timer above it.
TEST_F(Timers, LateCatchUpRaisesOnceAndCascadesEveryOverflow) {
  wr(9, 0x04000104, 0x0000, 2);
  wr(9, 0x04000106, 0x0084, 2);  // timer 1 enabled, count-up
  wr(9, 0x04000100, 0xFFFF, 2);
  wr(9, 0x04000102, 0x00C0, 2);  // timer 0 enabled, IRQ
  u64 before = g_irq_count[0][3];
  g_now += 10;  // no event fired on the way
  EXPECT_EQ(rd(9, 0x04000100, 2), 0xFFFFu);
  EXPECT_EQ(g_irq_count[0][3] - before, 1u);
  EXPECT_EQ(rd(9, 0x04000104, 2), 5u);
  EXPECT_TRUE(nds_cpu(9).iflags & (1u << 3));
  EXPECT_FALSE(nds_cpu(9).iflags & (1u << 4)) << "timer 1 has no IRQ enabled";
}

TEST_F(Timers, ReadsAreCurrentBetweenEventsAndReloadWaitsForTheOverflow) {
  wr(7, 0x04000108, 0xFF00, 2);
  wr(7, 0x0400010A, 0x0081, 2);  // prescaler 1: 128 units a tick
  g_now += 128 * 0x40 + 127;
  EXPECT_EQ(rd(7, 0x04000108, 2), 0xFF40u);
  wr(7, 0x04000108, 0x1234, 2);
  EXPECT_EQ(rd(7, 0x04000108, 2), 0xFF40u) << "a new reload leaves the running count";
  io_machine::run_until(g_now + 128 * 0xC0);
  EXPECT_EQ(rd(7, 0x04000108, 2), 0x1234u) << "the overflow takes the new reload";
  EXPECT_TRUE(nds_event_armed(kEvTimer7 + 2));
  EXPECT_EQ(nds_event_when(kEvTimer7 + 2), 128 * (0x40ull + 0xC0 + (0x10000 - 0x1234)));
}

TEST_F(Timers, PrescalerChangeKeepsThePartialTick) {
  wr(9, 0x0400010C, 0x0000, 2);
  wr(9, 0x0400010E, 0x0082, 2);  // 512 units a tick
  g_now = 512 * 3 + 300;
  wr(9, 0x0400010E, 0x0081, 2);  // 128 units a tick: 300 mod 128 = 44 units carry over
  EXPECT_EQ(rd(9, 0x0400010C, 2), 3u);
  g_now += 128 - 44 - 1;
  EXPECT_EQ(rd(9, 0x0400010C, 2), 3u);
  g_now += 1;
  EXPECT_EQ(rd(9, 0x0400010C, 2), 4u);
}

// Random sequences on both CPUs against the model, which advances one DS
// unit at a time. After every step the interrupt flags of each timer agree
// with the model; events fired on time raise once per overflow, a late
// catch-up once however many overflows it covers.
TEST_F(Timers, MatchATickByTickModel) {
  for (u32 seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    io_machine::reset();
    std::mt19937 rng(seed);
    auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
    Model model[2];
    u64 counted[2][4];
    for (int k = 0; k < 2; ++k)
      for (int n = 0; n < 4; ++n) counted[k][n] = g_irq_count[k][3 + n];
    auto model_advance = [&](u64 d) {
      for (u64 k = 0; k < d; ++k) {
        model[0].step();
        model[1].step();
      }
    };
    auto take_irqs = [&](bool late) {
      for (int k = 0; k < 2; ++k) {
        int cpu = k == 0 ? 9 : 7;
        ArmContext& c = nds_cpu(cpu);
        for (int n = 0; n < 4; ++n) {
          u32 want = model[k].irqs[n];
          u64 got = g_irq_count[k][3 + n] - counted[k][n];
          ASSERT_EQ(got, late ? (want ? 1u : 0u) : want) << "ARM" << cpu << " timer " << n << " interrupts";
          ASSERT_EQ(bool(c.iflags & (1u << (3 + n))), want != 0) << "ARM" << cpu << " timer " << n << " IF";
          counted[k][n] = g_irq_count[k][3 + n];
          model[k].irqs[n] = 0;
        }
        c.iflags = 0;
      }
    };
    // Mostly reloads close to the top, so that overflows come often.
    auto random_write = [&](int k, int n) {
      int cpu = k == 0 ? 9 : 7;
      u32 reg = 0x04000100u + 4u * static_cast<u32>(n);
      if (pick(3) == 0) {
        u16 v = static_cast<u16>(pick(4) == 0 ? rng() : 0x10000 - 1 - pick(pick(2) ? 0x40 : 0x1000));
        wr(cpu, reg, v, 2);
        model[k].t[n].reload = v;
        return;
      }
      u16 v =
          static_cast<u16>(pick(4) | (pick(3) == 0 ? 4 : 0) | (pick(2) ? 0x40 : 0) | (pick(6) ? 0x80 : 0));
      if (pick(8) == 0) v |= static_cast<u16>(rng() & 0xFF38);  // bits the timer does not keep
      wr(cpu, reg + 2, v, 2);
      model[k].write_control(n, v);
      ASSERT_EQ(rd(cpu, reg + 2, 2), v) << "the control half reads back as written";
    };
    for (int op = 0; op < 1500; ++op) {
      int k = static_cast<int>(pick(2)), cpu = k == 0 ? 9 : 7, n = static_cast<int>(pick(4));
      u32 reg = 0x04000100u + 4u * static_cast<u32>(n);
      SCOPED_TRACE(testing::Message() << "op " << op << " ARM" << cpu << " timer " << n);
      switch (pick(7)) {
        case 0:
        case 1: {
          u64 d = pick(8) == 0 ? pick(150000) : pick(400);
          io_machine::run_until(g_now + d);
          model_advance(d);
          take_irqs(false);
          break;
        }
        case 2:
          ASSERT_EQ(rd(cpu, reg, 2), model[k].t[n].counter);
          take_irqs(false);
          break;
        case 3:
        case 4:
        case 5:
          random_write(k, n);
          if (HasFatalFailure()) return;
          take_irqs(false);
          break;
        case 6: {
          // time passes without its events; a write or a read catches all timers up
          u64 d = pick(20000);
          g_now += d;
          model_advance(d);
          if (pick(2)) random_write(static_cast<int>(pick(2)), static_cast<int>(pick(4)));
          ASSERT_EQ(rd(cpu, reg, 2), model[k].t[n].counter);
          int other = 1 - k;
          (void)rd(other == 0 ? 9 : 7, 0x04000100, 2);
          take_irqs(true);
          io_machine::run_until(g_now);  // the late events find nothing left to do
          take_irqs(false);
          break;
        }
      }
      if (HasFatalFailure()) return;
    }
    for (int k = 0; k < 2; ++k)
      for (int n = 0; n < 4; ++n)
        EXPECT_EQ(rd(k == 0 ? 9 : 7, 0x04000100u + 4u * static_cast<u32>(n), 2), model[k].t[n].counter)
            << "ARM" << (k == 0 ? 9 : 7) << " timer " << n;
  }
}

}  // namespace
