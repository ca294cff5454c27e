// Timers of both CPUs. A running timer costs nothing between accesses: its
// counter is brought up to date from the DS time when it is read or written
// and at its overflow event.
#include "mmio.h"
#include "system.h"

namespace {

struct Timer {
  u16 reload;
  u16 control;  // TMxCNT_H & 0xC7
  u16 counter;
  u64 base;  // DS time at which counter last held its value at a tick boundary
};

constexpr unsigned kShift[4] = {0, 6, 8, 10};  // a tick lasts 2 << kShift[prescaler] DS units

Timer g_tm[8];  // ARM9 timers 0-3, then the ARM7's

Timer& timer(int cpu, int n) { return g_tm[cpu_index(cpu) * 4 + n]; }
bool enabled(Timer const& t) { return t.control & 0x80; }
bool count_up(int n, Timer const& t) { return n > 0 && (t.control & 4); }
u64 tick_length(Timer const& t) { return 2ull << kShift[t.control & 3]; }
int timer_slot(int cpu, int n) { return (cpu == 9 ? kEvTimer9 : kEvTimer7) + n; }

// Adds ticks to timer n. However many overflows that covers, its interrupt
// is raised once; the overflow count ticks a following count-up timer.
void count(int cpu, int n, u64 ticks) {
  for (;; ++n) {
    Timer& t = timer(cpu, n);
    u64 sum = t.counter + ticks;
    if (sum < 0x10000) {
      t.counter = static_cast<u16>(sum);
      return;
    }
    u64 excess = sum - 0x10000, period = 0x10000u - t.reload;
    t.counter = static_cast<u16>(t.reload + excess % period);
    ticks = 1 + excess / period;
    if (t.control & 0x40) nds_irq_raise(cpu, 3 + n);
    if (n == 3) return;
    Timer const& next = timer(cpu, n + 1);
    if (!enabled(next) || !(next.control & 4)) return;
  }
}

void update(int cpu, int n, u64 now) {
  Timer& t = timer(cpu, n);
  if (!enabled(t) || count_up(n, t) || now <= t.base) return;
  unsigned shift = kShift[t.control & 3] + 1;
  u64 ticks = (now - t.base) >> shift;
  if (ticks == 0) return;
  t.base += ticks << shift;
  count(cpu, n, ticks);
}

// All four timers of the CPU, in order, so that a count-up timer has
// received every overflow of its predecessor before it is read or changed.
void catch_up(int cpu, u64 now) {
  for (int n = 0; n < 4; ++n) update(cpu, n, now);
}

void reschedule(int cpu, int n) {
  Timer const& t = timer(cpu, n);
  int slot = timer_slot(cpu, n);
  if (!enabled(t) || count_up(n, t))
    nds_cancel(slot);
  else
    nds_schedule(slot, t.base + tick_length(t) * (0x10000u - t.counter));
}

template <int kCpu, int kN>
void timer_event(u64 when) {
  update(kCpu, kN, when);
  reschedule(kCpu, kN);
}

constexpr EventFn kTimerEvents[8] = {timer_event<9, 0>, timer_event<9, 1>, timer_event<9, 2>,
                                     timer_event<9, 3>, timer_event<7, 0>, timer_event<7, 1>,
                                     timer_event<7, 2>, timer_event<7, 3>};

}  // namespace

void timer_reset() {
  for (Timer& t : g_tm) t = Timer{};
  for (int s = 0; s < 8; ++s) {
    nds_event_set(kEvTimer9 + s, kTimerEvents[s]);
    nds_cancel(kEvTimer9 + s);
  }
}

u16 timer_read(int cpu, int n) {
  catch_up(cpu, nds_now());
  return timer(cpu, n).counter;
}

void timer_write(int cpu, int n, int half, u16 value) {
  u64 now = nds_now();
  catch_up(cpu, now);
  io_set16(cpu, 0x04000100u + 4u * static_cast<unsigned>(n) + 2u * static_cast<unsigned>(half), value);
  Timer& t = timer(cpu, n);
  if (half == 0) {
    t.reload = value;  // taken at the next overflow
    return;
  }
  bool was_enabled = enabled(t);
  bool was_timed = was_enabled && !count_up(n, t);
  t.control = value & 0xC7;
  if (!enabled(t)) {
    nds_cancel(timer_slot(cpu, n));
    return;
  }
  if (!was_enabled) {
    t.counter = t.reload;
    t.base = now;
  } else if (!count_up(n, t)) {
    if (!was_timed)
      t.base = now;  // it counted overflows until now: no partial tick
    else if (now > t.base)
      t.base = now - (now - t.base) % tick_length(t);  // the partial tick, in the new unit
  }
  reschedule(cpu, n);
}
