// The scheduler: slices of DS time bounded by the next machine event, both
// CPUs' guest threads per slice, the poll budget, halting and the VBlank
// count.
#include <atomic>

#include "bios.h"
#include "cpu/coro.h"
#include "input.h"
#include "nds.h"
#include "sound.h"

u64 g_now = 0;
i32 g_budget_start[2] = {32, 32};

namespace {

ArmContext g_arm9;
ArmContext g_arm7;

struct MachineEvent {
  u64 when;
  EventFn fn;
  bool armed;
};

MachineEvent g_ev[kEvSlots];
u64 g_qend = 0;
int g_running = 0;
u64 g_vblanks = 0;

// Other threads read these two (nds_now_relaxed): atomic stores, relaxed,
// which cost no more than plain ones.
void set_now(u64 t) { std::atomic_ref<u64>(g_now).store(t, std::memory_order_relaxed); }
void set_running(int cpu) { std::atomic_ref<int>(g_running).store(cpu, std::memory_order_relaxed); }

i32 ticks_of(ArmContext const& ctx) { return ctx.cpu == 9 ? g_cfg.ticks9 : g_cfg.ticks7; }

// Charges the budget used since the last poll and refills it.
void charge(ArmContext& ctx) {
  int k = cpu_index(static_cast<int>(ctx.cpu));
  i64 used = static_cast<i64>(g_budget_start[k]) - ctx.budget;
  if (used > 0) ctx.clock += static_cast<u64>(used) * static_cast<u64>(ticks_of(ctx));
  g_budget_start[k] = ctx.budget = 32;
}

void take_interrupts(ArmContext& ctx) {
  for (int n = 0; n < 8 && ctx.irq_line && !ctx.i; ++n) bios_irq(ctx);
}

// Earliest due time among the armed slots (~0 when none), kept up to date
// so that a slice need not scan the table unless an event is due.
u64 g_next_due = ~0ull;

void refresh_next_due() {
  u64 next = ~0ull;
  for (auto const& e : g_ev)
    if (e.armed && e.when < next) next = e.when;
  g_next_due = next;
}

void fire_events() {
  while (g_next_due <= g_now) {
    int best = -1;
    for (int s = 0; s < kEvSlots; ++s)
      if (g_ev[s].armed && g_ev[s].when <= g_now && (best < 0 || g_ev[s].when < g_ev[best].when)) best = s;
    if (best < 0) return;
    g_ev[best].armed = false;
    refresh_next_due();
    if (g_ev[best].fn) g_ev[best].fn(g_ev[best].when);
  }
}

// The frame loop is a small state machine, stepped by whichever coroutine
// holds control: the main one entering nds_run_frame, or a guest thread
// leaving its slice. A CPU that reaches the slice end hands over straight
// to the next CPU to run, or runs the slice's end and the next slice
// itself, so a guest that waits costs no round trip through the main
// coroutine; control returns there only when the frame is over.
enum Step { kSliceStart, kArm9, kArm7, kSliceEnd };
Step g_step = kSliceStart;
bool g_in_frame = false;  // inside nds_run_frame
u64 g_frame_vblanks = 0;  // VBlank count at its entry

// Whether ctx runs in this slice; a halted CPU wakes or sleeps through it.
bool ready(ArmContext& ctx) {
  if (ctx.clock >= g_qend) return false;
  if (ctx.halted) {
    if (ctx.ie & ctx.iflags) {
      ctx.halted = 0;
      if (ctx.clock < g_now) ctx.clock = g_now;
    } else {
      ctx.clock = g_qend;
      return false;
    }
  }
  return true;
}

// Steps the frame loop up to the next coroutine to run: a CPU's current
// guest thread, or the main coroutine once the frame is over.
Coro* next_to_run() {
  for (;;) {
    switch (g_step) {
      case kSliceStart: {
        u64 next = g_next_due;
        if (next < g_now) next = g_now;  // armed in the past by a guest: due now
        g_qend = next < g_now + kSliceCycles ? next : g_now + kSliceCycles;
        g_step = kArm9;
        break;
      }
      case kArm9:
      case kArm7: {
        ArmContext& ctx = g_step == kArm9 ? g_arm9 : g_arm7;
        g_step = g_step == kArm9 ? kArm7 : kSliceEnd;
        if (!ready(ctx)) break;
        if (Coro* c = nds_thread_coro(static_cast<int>(ctx.cpu))) {
          set_running(static_cast<int>(ctx.cpu));
          return c;
        }
        break;
      }
      case kSliceEnd:
        set_running(0);
        set_now(g_qend);
        fire_events();
        sound_sync(g_now);
        if (!g_stop && g_cfg.vblanks && g_vblanks >= g_cfg.vblanks) nds_stop("VBlank limit");
        g_step = kSliceStart;
        if (g_stop || g_vblanks != g_frame_vblanks) return coro_main();
        break;
    }
  }
}

void go_to(Coro* c) {
  if (c != coro_self()) coro_switch(c);
}

// A guest thread's slice is over. Outside nds_run_frame (threads driven
// one poll at a time) control goes back to the main coroutine.
void yield_to_scheduler() { go_to(g_in_frame ? next_to_run() : coro_main()); }

}  // namespace

void machine_reset() {
  set_now(0);
  g_qend = 0;
  g_step = kSliceStart;
  g_in_frame = false;
  set_running(0);
  g_vblanks = 0;
  for (auto& e : g_ev) e = MachineEvent{};
  g_next_due = ~0ull;
  g_budget_start[0] = g_budget_start[1] = 32;
}

void nds_event_set(int slot, EventFn fn) { g_ev[slot].fn = fn; }

void nds_schedule(int slot, u64 when) {
  bool later = g_ev[slot].armed && g_ev[slot].when == g_next_due && when > g_next_due;
  g_ev[slot].when = when;
  g_ev[slot].armed = true;
  if (later)
    refresh_next_due();
  else if (when < g_next_due)
    g_next_due = when;
}

void nds_cancel(int slot) {
  bool was = g_ev[slot].armed;
  g_ev[slot].armed = false;
  if (was && g_ev[slot].when == g_next_due) refresh_next_due();
}
bool nds_event_armed(int slot) { return g_ev[slot].armed; }
u64 nds_event_when(int slot) { return g_ev[slot].when; }

bool nds_run_frame() {
  if (g_stop) return false;
  g_frame_vblanks = g_vblanks;
  g_step = kSliceStart;
  g_in_frame = true;
  go_to(next_to_run());
  g_in_frame = false;
  return g_vblanks != g_frame_vblanks;
}

void arm_poll(ArmContext& ctx) {
  int k = cpu_index(static_cast<int>(ctx.cpu));
  g_ring[k][g_ring_pos[k]++ % kPollRing] = __builtin_return_address(0);
  charge(ctx);
  if (ctx.clock >= g_qend) yield_to_scheduler();
  take_interrupts(ctx);
}

void nds_halt(ArmContext& ctx) {
  charge(ctx);
  ctx.halted = 1;
  while (ctx.halted) yield_to_scheduler();
  take_interrupts(ctx);
}

void nds_spend(ArmContext& ctx, u64 cycles) {
  ctx.clock += cycles;
  if (ctx.clock >= g_qend) yield_to_scheduler();
}

u64 nds_now() {
  if (g_running == 9) return g_arm9.clock;
  if (g_running == 7) return g_arm7.clock;
  return g_now;
}

int nds_running() { return g_running; }

u64 nds_now_relaxed(int* running) {
  *running = std::atomic_ref<int>(g_running).load(std::memory_order_relaxed);
  return std::atomic_ref<u64>(g_now).load(std::memory_order_relaxed);
}
ArmContext& nds_cpu(int n) { return n == 9 ? g_arm9 : g_arm7; }
u64 nds_vblanks() { return g_vblanks; }

void nds_count_vblank() {
  ++g_vblanks;
  input_vblank(g_vblanks);
}
