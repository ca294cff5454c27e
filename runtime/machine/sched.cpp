// The scheduler: slices of DS time bounded by the next machine event, both
// CPUs' guest threads per slice, the poll budget, halting and the VBlank
// count.
#include <atomic>
#include <cstddef>
#include <cstring>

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

// A guest that only waits: a poll-to-poll interval that starts and ends in
// the same state, from the same poll site, and in between neither stores
// nor does anything else that counts in g_mem_epoch. Its next intervals
// are the same as long as the epoch stands and no interrupt is taken, so
// when both CPUs wait (or sleep halted) the scheduler moves them straight
// to the next machine event: their clocks land where their polls would
// have taken them, and the poll ring records those polls.
constexpr size_t kStateA = offsetof(ArmContext, budget);  // r0 .. next_pc
constexpr size_t kStateB = offsetof(ArmContext, banked);  // banks .. irq_line
constexpr size_t kStateBLen = offsetof(ArmContext, machine_cpu) - kStateB;

struct WaitWatch {
  void const* site = nullptr;  // the poll that took the state below
  u32 epoch = 0;
  bool taken = false;
  bool waiting = false;  // set while suspended in a poll that ended a wait
  u64 step = 0;          // DS time one interval charges
  u8 a[kStateA];
  u8 b[kStateBLen];
};
WaitWatch g_wait[2];

bool same_state(WaitWatch const& w, ArmContext const& ctx) {
  auto const* p = reinterpret_cast<u8 const*>(&ctx);
  return std::memcmp(w.a, p, kStateA) == 0 && std::memcmp(w.b, p + kStateB, kStateBLen) == 0;
}

void take_state(WaitWatch& w, ArmContext const& ctx, void const* site) {
  auto const* p = reinterpret_cast<u8 const*>(&ctx);
  w.site = site;
  w.epoch = g_mem_epoch;
  w.taken = true;
  std::memcpy(w.a, p, kStateA);
  std::memcpy(w.b, p + kStateB, kStateBLen);
}

void take_interrupts(ArmContext& ctx) {
  for (int n = 0; n < 8 && ctx.irq_line && !ctx.i; ++n) bios_irq(ctx);
}

// The armed slot due first (ties: the lowest slot) and its time, kept up
// to date so that a slice need not scan the table unless an event is due.
u64 g_next_due = ~0ull;
int g_next_slot = -1;

void refresh_next_due() {
  u64 next = ~0ull;
  int slot = -1;
  for (int s = 0; s < kEvSlots; ++s)
    if (g_ev[s].armed && g_ev[s].when < next) next = g_ev[s].when, slot = s;
  g_next_due = next;
  g_next_slot = slot;
}

void fire_events() {
  while (g_next_due <= g_now) {
    MachineEvent& e = g_ev[g_next_slot];
    e.armed = false;
    refresh_next_due();
    if (e.fn) e.fn(e.when);
  }
}

// The frame loop is a small state machine, stepped by whichever coroutine
// holds control: the main one entering nds_run_frame, or a guest thread
// leaving its slice. A CPU that reaches the slice end hands over straight
// to the next CPU to run, or runs the slice's end and the next slice
// itself, so a guest that waits costs no round trip through the main
// coroutine; control returns there only when the frame is over.
enum Step { kArm9, kArm7, kSliceEnd };
Step g_step = kArm9;
bool g_in_frame = false;         // inside nds_run_frame
Coro* g_frame_caller = nullptr;  // the coroutine that called it
u64 g_frame_vblanks = 0;         // VBlank count at its entry

void start_slice() {
  u64 next = g_next_due;
  if (next < g_now) next = g_now;  // armed in the past by a guest: due now
  g_qend = next < g_now + kSliceCycles ? next : g_now + kSliceCycles;
  g_step = kArm9;
}

// The coroutine of ctx's current thread when ctx runs in this slice, else
// null; a halted CPU wakes or sleeps through the slice.
Coro* runs(ArmContext& ctx) {
  if (ctx.clock >= g_qend) return nullptr;
  if (ctx.halted) {
    if (ctx.ie & ctx.iflags) {
      ctx.halted = 0;
      if (ctx.clock < g_now) ctx.clock = g_now;
    } else {
      ctx.clock = g_qend;
      return nullptr;
    }
  }
  Coro* c = nds_thread_coro(static_cast<int>(ctx.cpu));
  if (c) set_running(static_cast<int>(ctx.cpu));
  return c;
}

// Whether neither CPU can do anything but wait until the next event.
bool both_wait() {
  if (g_arm_trace || g_next_due == ~0ull) return false;
  for (ArmContext* c : {&g_arm9, &g_arm7}) {
    ArmContext& ctx = *c;
    if (!nds_thread_coro(static_cast<int>(ctx.cpu))) continue;  // never runs
    if (ctx.halted) {
      if (ctx.ie & ctx.iflags) return false;
      continue;
    }
    WaitWatch const& w = g_wait[cpu_index(static_cast<int>(ctx.cpu))];
    if (!w.waiting || w.epoch != g_mem_epoch || w.step == 0 || (ctx.irq_line && !ctx.i)) return false;
  }
  return true;
}

// Runs the slices up to the next event as the waiting CPUs would spend them.
void skip_to_next_event() {
  u64 t = g_next_due;
  for (ArmContext* c : {&g_arm9, &g_arm7}) {
    ArmContext& ctx = *c;
    if (!nds_thread_coro(static_cast<int>(ctx.cpu)) || ctx.clock >= t) continue;
    if (ctx.halted) {
      ctx.clock = t;
      continue;
    }
    int k = cpu_index(static_cast<int>(ctx.cpu));
    WaitWatch const& w = g_wait[k];
    u64 polls = (t - ctx.clock + w.step - 1) / w.step;
    ctx.clock += polls * w.step;
    u32 pos = g_ring_pos[k] + static_cast<u32>(polls);
    for (u64 n = polls < kPollRing ? polls : kPollRing; n > 0; --n) g_ring[k][(pos - n) % kPollRing] = w.site;
    g_ring_pos[k] = pos;
  }
  g_qend = t;
  g_step = kSliceEnd;
}

// Steps the frame loop up to the next coroutine to run: a CPU's current
// guest thread, or the caller of nds_run_frame once the frame is over.
Coro* next_to_run() {
  for (;;) {
    if (g_step == kArm9) {
      g_step = kArm7;
      if (Coro* c = runs(g_arm9)) return c;
    }
    if (g_step == kArm7) {
      g_step = kSliceEnd;
      if (Coro* c = runs(g_arm7)) return c;
    }
    set_running(0);
    set_now(g_qend);
    fire_events();
    sound_sync(g_now);
    if (!g_stop && g_cfg.vblanks && g_vblanks >= g_cfg.vblanks) nds_stop("VBlank limit");
    if (g_stop || g_vblanks != g_frame_vblanks) return g_frame_caller;
    start_slice();
    if (both_wait()) skip_to_next_event();
  }
}

void go_to(Coro* c) {
  if (c != coro_self()) coro_switch(c);
}

// A guest thread's slice is over. Outside nds_run_frame (threads driven
// one poll at a time) control goes back to the main coroutine.
void yield_to_scheduler() {
  if (g_in_frame) [[likely]]
    go_to(next_to_run());
  else
    coro_switch(coro_main());
}

}  // namespace

void machine_reset() {
  set_now(0);
  g_qend = 0;
  g_step = kArm9;
  g_in_frame = false;
  set_running(0);
  g_vblanks = 0;
  for (auto& e : g_ev) e = MachineEvent{};
  g_next_due = ~0ull;
  g_next_slot = -1;
  g_budget_start[0] = g_budget_start[1] = 32;
  g_wait[0] = g_wait[1] = WaitWatch{};
}

void nds_event_set(int slot, EventFn fn) { g_ev[slot].fn = fn; }

void nds_schedule(int slot, u64 when) {
  g_ev[slot].when = when;
  g_ev[slot].armed = true;
  if (slot == g_next_slot) {
    if (when > g_next_due) refresh_next_due();  // the first due moves later
    g_next_due = g_ev[g_next_slot].when;
  } else if (when < g_next_due || (when == g_next_due && slot < g_next_slot)) {
    g_next_due = when;
    g_next_slot = slot;
  }
}

void nds_cancel(int slot) {
  g_ev[slot].armed = false;
  if (slot == g_next_slot) refresh_next_due();
}
bool nds_event_armed(int slot) { return g_ev[slot].armed; }
u64 nds_event_when(int slot) { return g_ev[slot].when; }

bool nds_run_frame() {
  if (g_stop) return false;
  nds_mem_touched();  // the host may have changed the machine between frames
  g_frame_vblanks = g_vblanks;
  g_in_frame = true;
  g_frame_caller = coro_main();
  start_slice();
  go_to(next_to_run());
  g_in_frame = false;
  return g_vblanks != g_frame_vblanks;
}

void arm_poll(ArmContext& ctx) {
  int k = cpu_index(static_cast<int>(ctx.cpu));
  void const* site = __builtin_return_address(0);
  g_ring[k][g_ring_pos[k]++ % kPollRing] = site;
  WaitWatch& w = g_wait[k];
  bool waits = w.taken && w.site == site && w.epoch == g_mem_epoch && same_state(w, ctx);
  u64 before = ctx.clock;
  charge(ctx);
  if (ctx.clock >= g_qend) {
    w.waiting = waits;
    w.step = ctx.clock - before;
    yield_to_scheduler();
    w.waiting = false;
  }
  take_interrupts(ctx);
  take_state(w, ctx, site);
}

void nds_halt(ArmContext& ctx) {
  nds_mem_touched();
  charge(ctx);
  ctx.halted = 1;
  while (ctx.halted) yield_to_scheduler();
  take_interrupts(ctx);
}

void nds_spend(ArmContext& ctx, u64 cycles) {
  nds_mem_touched();
  ctx.clock += cycles;
  if (ctx.clock >= g_qend) yield_to_scheduler();
}

u64 nds_now() {
  if (g_running == 0) return g_now;
  nds_mem_touched();  // a guest that reads the time does not just wait
  return g_running == 9 ? g_arm9.clock : g_arm7.clock;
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
