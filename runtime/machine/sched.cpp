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

void yield_to_scheduler() { coro_switch(coro_main()); }

void take_interrupts(ArmContext& ctx) {
  for (int n = 0; n < 8 && ctx.irq_line && !ctx.i; ++n) bios_irq(ctx);
}

void run_cpu(ArmContext& ctx) {
  if (ctx.clock >= g_qend) return;
  if (ctx.halted) {
    if (ctx.ie & ctx.iflags) {
      ctx.halted = 0;
      if (ctx.clock < g_now) ctx.clock = g_now;
    } else {
      ctx.clock = g_qend;
      return;
    }
  }
  set_running(static_cast<int>(ctx.cpu));
  nds_switch_to_thread(static_cast<int>(ctx.cpu));
  set_running(0);
}

void fire_events() {
  for (;;) {
    int best = -1;
    for (int s = 0; s < kEvSlots; ++s)
      if (g_ev[s].armed && g_ev[s].when <= g_now && (best < 0 || g_ev[s].when < g_ev[best].when)) best = s;
    if (best < 0) return;
    g_ev[best].armed = false;
    if (g_ev[best].fn) g_ev[best].fn(g_ev[best].when);
  }
}

}  // namespace

void machine_reset() {
  set_now(0);
  g_qend = 0;
  set_running(0);
  g_vblanks = 0;
  for (auto& e : g_ev) e = MachineEvent{};
  g_budget_start[0] = g_budget_start[1] = 32;
}

void nds_event_set(int slot, EventFn fn) { g_ev[slot].fn = fn; }

void nds_schedule(int slot, u64 when) {
  g_ev[slot].when = when;
  g_ev[slot].armed = true;
}

void nds_cancel(int slot) { g_ev[slot].armed = false; }
bool nds_event_armed(int slot) { return g_ev[slot].armed; }
u64 nds_event_when(int slot) { return g_ev[slot].when; }

bool nds_run_frame() {
  if (g_stop) return false;
  u64 start = g_vblanks;
  for (;;) {
    u64 next = ~0ull;
    for (auto const& e : g_ev)
      if (e.armed && e.when < next) next = e.when;
    if (next < g_now) next = g_now;  // armed in the past by a guest: due now
    g_qend = next < g_now + kSliceCycles ? next : g_now + kSliceCycles;
    run_cpu(g_arm9);
    run_cpu(g_arm7);
    set_now(g_qend);
    fire_events();
    sound_sync(g_now);
    if (!g_stop && g_cfg.vblanks && g_vblanks >= g_cfg.vblanks) nds_stop("VBlank limit");
    if (g_stop) return g_vblanks != start;
    if (g_vblanks != start) return true;
  }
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
