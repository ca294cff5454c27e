// Four small devices reached through the register dispatch: the timers and
// DMA channels of both CPUs, the inter-processor registers and FIFOs, and
// the ARM9's divider and square-root unit. Only the timers use machine
// events; everything else completes inside the register access.
#include "system.h"

#include <climits>

#include "cart.h"
#include "mmio.h"

// ---- timers ----
//
// A running timer costs nothing between accesses: its counter is brought up
// to date from the DS time when it is read or written and at its overflow
// event.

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

// ---- DMA ----

namespace {

struct Dma {
  u32 source;
  u32 destination;
  u32 count;  // units left to move at the next start
  u8 armed;
};

Dma g_dma[8];  // ARM9 channels 0-3, then the ARM7's

Dma& dma(int cpu, int ch) { return g_dma[cpu_index(cpu) * 4 + ch]; }
unsigned dma_reg(int ch, unsigned offset) { return 0x040000B0u + 12u * static_cast<unsigned>(ch) + offset; }
u16 dma_control(int cpu, int ch) { return io_reg16(cpu, dma_reg(ch, 0xA)); }
unsigned start_mode(int cpu, u16 control) { return cpu == 9 ? (control >> 11) & 7u : (control >> 12) & 3u; }
unsigned card_mode(int cpu) { return cpu == 9 ? 5 : 2; }
u32 address_mask(int cpu) { return cpu == 9 ? 0x0FFFFFFFu : 0x07FFFFFFu; }

// The units to move; a count of 0 in the registers means the channel's maximum.
u32 dma_count(int cpu, int ch, u16 control) {
  u32 max = cpu == 9 ? 0x200000u : ch == 3 ? 0x10000u : 0x4000u;
  u32 n = io_reg16(cpu, dma_reg(ch, 8));
  if (cpu == 9) n += static_cast<u32>(control & 0x1F) << 16;
  n &= max - 1;
  return n ? n : max;
}

i32 dma_step(unsigned mode, u32 unit) {
  switch (mode) {
    case 1:
      return -static_cast<i32>(unit);
    case 2:
      return 0;
    default:
      return static_cast<i32>(unit);  // 0 and 3 increment
  }
}

// Through the CPU's own map, exactly as guest loads and stores of the width.
u32 dma_load(int cpu, u32 a, u32 unit) {
  if (cpu == 9) return unit == 4 ? nds9::ld32(a) : nds9::ldrh(a);
  return unit == 4 ? nds7::ld32(a) : nds7::ldrh(a);
}
void dma_store(int cpu, u32 a, u32 v, u32 unit) {
  if (cpu == 9) {
    if (unit == 4)
      nds9::st32(a, v);
    else
      nds9::st16(a, v);
  } else {
    if (unit == 4)
      nds7::st32(a, v);
    else
      nds7::st16(a, v);
  }
}

void dma_run(int cpu, int ch) {
  Dma& d = dma(cpu, ch);
  u16 control = dma_control(cpu, ch);
  u32 unit = (control & 0x400) ? 4 : 2;
  unsigned dest_mode = (control >> 5) & 3, source_mode = (control >> 7) & 3;
  i32 dest_step = dma_step(dest_mode, unit), source_step = dma_step(source_mode, unit);
  // the count is read again before every unit: a transfer may rewrite it
  for (u32 i = 0; i < d.count; ++i) {
    u32 v = dma_load(cpu, d.source & ~(unit - 1), unit);
    dma_store(cpu, d.destination & ~(unit - 1), v, unit);
    d.source += static_cast<u32>(source_step);
    d.destination += static_cast<u32>(dest_step);
  }
  if (dest_mode == 3) d.destination = io_reg(cpu, dma_reg(ch, 4)) & address_mask(cpu);
  if ((control & 0x200) && start_mode(cpu, control) != 0) {
    // a later start moves as much as the first one would
    d.count = dma_count(cpu, ch, control);
  } else {
    d.armed = 0;
    io_set16(cpu, dma_reg(ch, 0xA), control & 0x7FFF);
  }
  if (control & 0x4000) nds_irq_raise(cpu, 8 + ch);
}

}  // namespace

void dma_write(int cpu, int ch) {
  Dma& d = dma(cpu, ch);
  u16 control = dma_control(cpu, ch);
  if (!(control & 0x8000)) {
    d.armed = 0;
    return;
  }
  if (d.armed) return;  // rewriting an enabled channel does not restart it
  d.armed = 1;
  d.source = io_reg(cpu, dma_reg(ch, 0)) & address_mask(cpu);
  d.destination = io_reg(cpu, dma_reg(ch, 4)) & address_mask(cpu);
  d.count = dma_count(cpu, ch, control);
  unsigned mode = start_mode(cpu, control);
  nds_trace("DMA%d.%d: %08X -> %08X, %u x %u, mode %u", cpu, ch, d.source, d.destination, d.count,
            (control & 0x400) ? 4u : 2u, mode);
  if (mode == 0 || (cpu == 9 && mode == 7)) {
    dma_run(cpu, ch);
  } else if (mode == card_mode(cpu)) {
    if (cart_word_ready()) dma_card(cpu);
  } else if (mode == 1 || (cpu == 9 && mode == 2)) {
    // waits for the display timing
  } else {
    nds_once("dma mode", static_cast<u32>(cpu) << 4 | mode, "ARM%d: DMA start mode %u not done", cpu, mode);
  }
}

void dma_event(int cpu, int mode) {
  for (int ch = 0; ch < 4; ++ch)
    if (dma(cpu, ch).armed && start_mode(cpu, dma_control(cpu, ch)) == static_cast<unsigned>(mode))
      dma_run(cpu, ch);
}

void dma_card(int cpu) {
  int ch = 0;
  while (ch < 4 && !(dma(cpu, ch).armed && start_mode(cpu, dma_control(cpu, ch)) == card_mode(cpu))) ++ch;
  if (ch == 4) return;
  Dma const& d = dma(cpu, ch);
  while (cart_word_ready()) {
    // a channel that does not read the data port would never drain the
    // card: it runs once and the loop ends
    bool drains = (d.source & ~3u) == 0x04100010u;
    dma_run(cpu, ch);
    if (!d.armed || !drains) return;
  }
}

// ---- IPC ----

namespace {

struct Fifo {
  u32 word[16];
  unsigned head;
  unsigned size;
};

Fifo g_fifo[2];  // 0: sent by the ARM9, 1: sent by the ARM7
u16 g_sync[2];   // last IPCSYNC write & 0x4F00
u16 g_fcnt[2];   // IPCFIFOCNT bits kept: 2 send-empty IRQ, 10 receive IRQ, 14 error, 15 enable
u32 g_last[2];   // last word received

void push(Fifo& f, u32 w) {
  f.word[(f.head + f.size) % 16] = w;
  ++f.size;
}
u32 pop(Fifo& f) {
  u32 w = f.word[f.head];
  f.head = (f.head + 1) % 16;
  --f.size;
  return w;
}

int other_cpu(int cpu) { return cpu == 9 ? 7 : 9; }

}  // namespace

u32 ipc_read(int cpu, unsigned addr, int len) {
  int self = cpu_index(cpu), other = 1 - self;
  Fifo& send = g_fifo[self];
  Fifo& receive = g_fifo[other];
  switch (addr & 0xFFFFFFu) {
    case 0x180:
      return (g_sync[self] & 0x4F00u) | ((g_sync[other] >> 8) & 0xFu);
    case 0x184: {
      u32 v = g_fcnt[self] & 0xC404u;
      if (send.size == 0) v |= 1u << 0;
      if (send.size >= 16) v |= 1u << 1;
      if (receive.size == 0) v |= 1u << 8;
      if (receive.size >= 16) v |= 1u << 9;
      return v;
    }
    case 0x100000:
      if (!(g_fcnt[self] & 0x8000)) return g_last[self];
      if (receive.size == 0) {
        g_fcnt[self] |= 0x4000;
        return g_last[self];
      }
      g_last[self] = pop(receive);
      if (receive.size == 0 && (g_fcnt[other] & 0x0004)) nds_irq_raise(other_cpu(cpu), 17);
      return g_last[self];
    default:
      return 0;
  }
}

void ipc_write(int cpu, unsigned addr, unsigned value, int len) {
  int self = cpu_index(cpu), other = 1 - self;
  Fifo& send = g_fifo[self];
  switch (addr & 0xFFFFFFu) {
    case 0x180:
      g_sync[self] = static_cast<u16>(value & 0x4F00u);
      if ((value & 0x2000) && (g_sync[other] & 0x4000)) nds_irq_raise(other_cpu(cpu), 16);
      return;
    case 0x184: {
      u16 old = g_fcnt[self];
      if (value & 0x0008) send = Fifo{};
      u16 error = (value & 0x4000) ? 0 : (old & 0x4000);  // written as one: acknowledged
      g_fcnt[self] = static_cast<u16>(error | (value & 0x8404u));
      if (!(old & 0x0004) && (value & 0x0004) && send.size == 0) nds_irq_raise(cpu, 17);
      if (!(old & 0x0400) && (value & 0x0400) && g_fifo[other].size != 0) nds_irq_raise(cpu, 18);
      return;
    }
    case 0x188:
      if (len != 4) nds_once("ipc", static_cast<u32>(len), "ARM%d: %d-byte write to IPCFIFOSEND", cpu, len);
      if (!(g_fcnt[self] & 0x8000)) return;
      if (send.size >= 16) {
        g_fcnt[self] |= 0x4000;
        return;
      }
      push(send, value);
      if (send.size == 1 && (g_fcnt[other] & 0x0400)) nds_irq_raise(other_cpu(cpu), 18);
      return;
    default:
      return;
  }
}

// ---- maths unit ----
//
// Operands and results live in the ARM9's register file; results are ready
// at once, so the busy bits never read as set.

namespace {

u64 reg64(unsigned addr) { return io_reg(9, addr) | static_cast<u64>(io_reg(9, addr + 4)) << 32; }
void set_reg64(unsigned addr, u64 v) {
  io_set(9, addr, static_cast<u32>(v));
  io_set(9, addr + 4, static_cast<u32>(v >> 32));
}

void divide() {
  unsigned mode = io_reg16(9, 0x04000280) & 3u;
  u64 numerator = reg64(0x04000290), denominator = reg64(0x04000298);
  i64 q, r;
  if (mode == 0) {
    i32 n = static_cast<i32>(numerator), d = static_cast<i32>(denominator);
    if (d == 0) {
      // the low word is +1 or -1 against the numerator's sign, the high word its opposite
      q = n < 0 ? static_cast<i64>(0xFFFFFFFF00000001ull) : 0x00000000FFFFFFFFll;
      r = n;
    } else if (n == INT32_MIN && d == -1) {
      q = 0x80000000ll;
      r = 0;
    } else {
      q = n / d;
      r = n % d;
    }
  } else {
    i64 n = static_cast<i64>(numerator);
    i64 d = mode == 2 ? static_cast<i64>(denominator) : static_cast<i32>(denominator);
    if (d == 0) {
      q = n < 0 ? 1 : -1;
      r = n;
    } else if (n == INT64_MIN && d == -1) {
      q = INT64_MIN;
      r = 0;
    } else {
      q = n / d;
      r = n % d;
    }
  }
  set_reg64(0x040002A0, static_cast<u64>(q));
  set_reg64(0x040002A8, static_cast<u64>(r));
  // divide by zero is flagged from the whole 64-bit denominator in every mode
  io_set16(9, 0x04000280, static_cast<u16>(mode | (denominator == 0 ? 0x4000u : 0)));
}

void square_root() {
  u16 control = io_reg16(9, 0x040002B0);
  u64 x = reg64(0x040002B8);
  if (!(control & 1)) x &= 0xFFFFFFFFu;
  u64 res = 0, bit = 1ull << 62;
  while (bit > x) bit >>= 2;
  for (; bit; bit >>= 2) {
    if (x >= res + bit) {
      x -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
  }
  io_set(9, 0x040002B4, static_cast<u32>(res));
  io_set16(9, 0x040002B0, control & 1u);
}

}  // namespace

void math_write(unsigned addr) {
  if (addr < 0x040002B0u)
    divide();
  else
    square_root();
}

// ---- reset ----

void system_reset() {
  for (Timer& t : g_tm) t = Timer{};
  for (Dma& d : g_dma) d = Dma{};
  for (int s = 0; s < 8; ++s) {
    nds_event_set(kEvTimer9 + s, kTimerEvents[s]);
    nds_cancel(kEvTimer9 + s);
  }
}
