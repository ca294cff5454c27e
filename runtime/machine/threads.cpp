// Guest threads on coroutines, the games' own context switches mapped onto
// coroutine switches, interrupts, and the guest events generated code
// cannot resolve by itself.
#include <set>
#include <vector>

#include "bios.h"
#include "cpu/coro.h"
#include "nds.h"

// Runs every guest thread on a coroutine of its own and keeps, for each CPU, a list of threads and
// the current one. When guest code leaves by an exception return or at the end of an interrupt,
// thread_for matches the destination to a thread and switch_to moves execution there. A match by
// stack pointer needs an earlier arm_context_saved. The remaining functions keep the interrupt
// state and take the events that have no compiled target: odd returns, undefined instructions and
// calls to unknown code.
GuestThread* g_thread_current[2];

namespace {

std::vector<GuestThread*> g_threads[2];
auto& g_cur = g_thread_current;

constexpr u64 kThreadStack = 16u << 20;

// The test uses the value before the decrement: a budget of 1 drops to 0 without a poll, and the
// next call finds 0 and polls.
void tick(ArmContext& ctx) {
  i32 b = ctx.budget;
  ctx.budget = b - 1;
  if (b <= 0) arm_poll(ctx);
}

void thread_main(void* arg) {
  auto* t = static_cast<GuestThread*>(arg);
  ArmContext& ctx = nds_cpu(t->cpu);
  try {
    // resume_pc is read when the coroutine first runs, so it is the address given to the latest
    // switch_to, if there was one.
    arm_call(ctx, t->resume_pc);
    for (;;) {
      if (!arm_lookup(t->cpu, ctx.next_pc))
        nds_fatal("thread %d (from %08X) returned to %08X", t->id, t->resume_pc, ctx.next_pc);
      // A leaf that returns straight to another entry must still poll, or
      // the loop would spin without ever charging time.
      tick(ctx);
      arm_call(ctx, ctx.next_pc);
    }
  } catch (ArmUnwind const& u) {
    // arm_bad_return throws these to reach a host frame further out; here no frame of the
    // coroutine is left to catch it.
    nds_fatal("thread %d: an unwind to %08X reached its base", t->id, u.target);
  }
}

// Makes t the current thread of its CPU and transfers to it.
void switch_to(ArmContext& ctx, GuestThread* t, u32 pc) {
  nds_mem_touched();
  int k = cpu_index(static_cast<int>(ctx.cpu));
  t->resume_pc = pc;
  // Its saved stack pointer is stale once it runs, so thread_for must not match it until the next
  // save.
  t->saved = false;
  g_cur[k] = t;
  nds_trace("ARM%u: to thread %d at %08X", ctx.cpu, t->id, pc);
  // Comes last: it returns only when something switches back to the calling coroutine, by which
  // time g_cur and resume_pc have been set anew.
  coro_switch(t->coro);
}

}  // namespace

void threads_reset() {
  for (auto& v : g_threads) v.clear();
  g_cur[0] = g_cur[1] = nullptr;
}

GuestThread* new_thread(int cpu, u32 pc) {
  int k = cpu_index(cpu);
  auto* t = new GuestThread{};
  t->cpu = cpu;
  // The id is the position in the list, and thread_for indexes the list with it, so threads must
  // not be removed or reordered one by one.
  t->id = static_cast<i32>(g_threads[k].size());
  // Thread 3 gets 0x0F000030. arm_is_marker leaves 16 bits for the id, so ids up to 0xFFFF are
  // recognised.
  t->marker = 0x0F000000u + 16u * static_cast<u32>(t->id);
  t->resume_pc = pc;
  t->coro = coro_new(thread_main, t, kThreadStack);
  g_threads[k].push_back(t);
  if (!g_cur[k]) g_cur[k] = t;
  nds_trace("ARM%d: thread %d starts at %08X", cpu, t->id, pc);
  return t;
}

// Tries a marker first, then a saved stack pointer, and takes the address for a new thread only
// when neither fits; otherwise a resumed thread that stops at a known entry would be started
// twice.
GuestThread* thread_for(ArmContext& ctx, u32 addr) {
  int cpu = static_cast<int>(ctx.cpu);
  auto& list = g_threads[cpu_index(cpu)];
  if (arm_is_marker(addr)) {
    u32 id = (addr - 0x0F000000u) / 16;
    if (id >= list.size()) nds_fatal("a context goes to the marker %08X of no thread", addr);
    return list[id];
  }
  for (GuestThread* t : list)
    if (t->saved && t->saved_sp == ctx.r[13]) return t;
  if (arm_lookup(cpu, addr)) return new_thread(cpu, addr);
  nds_fatal("a context goes to %08X (sp %08X): no thread saved there, not an entry", addr, ctx.r[13]);
}

GuestThread* nds_current_thread(int cpu) { return g_cur[cpu_index(cpu)]; }
int nds_thread_count(int cpu) { return static_cast<int>(g_threads[cpu_index(cpu)].size()); }
int nds_current_thread_id(int cpu) {
  GuestThread* t = g_cur[cpu_index(cpu)];
  return t ? t->id : -1;
}

void nds_switch_to_thread(int cpu) {
  if (GuestThread* t = g_cur[cpu_index(cpu)]) coro_switch(t->coro);
}

void arm_context_saved(ArmContext& ctx) {
  nds_mem_touched();
  if (GuestThread* t = g_cur[cpu_index(static_cast<int>(ctx.cpu))]) {
    t->saved = true;
    t->saved_sp = ctx.r[13];
  }
}

void arm_exception_return(ArmContext& ctx, u32 target) {
  int cpu = static_cast<int>(ctx.cpu);
  GuestThread* me = g_cur[cpu_index(cpu)];
  // Must precede the lookup, which uses next_pc and r[13] as the restore leaves them.
  arm_restore_cpsr(ctx, target);
  GuestThread* t = thread_for(ctx, ctx.next_pc);
  if (t == me) nds_fatal("an exception return to %08X in its own thread", ctx.next_pc);
  switch_to(ctx, t, ctx.next_pc);
  // Switched back in: this thread was resumed at its own resume_pc, which
  // must be a return instruction; perform it.
  u32 pc = me->resume_pc;
  // Bit 0 of pc selects Thumb, where the instruction must be BX LR as a halfword (0x4770);
  // otherwise it must be the ARM word for BX LR. Since only that instruction is accepted, carrying
  // on at r[14] has its full effect.
  bool ok;
  if (pc & 1) {
    u16 h = 0;
    ok = nds_mem_read(cpu, pc & ~1u, &h, 2) && h == 0x4770;
  } else {
    u32 w = 0;
    ok = nds_mem_read(cpu, pc & ~3u, &w, 4) && w == 0xE12FFF1Eu;
  }
  if (!ok) nds_fatal("thread %d switched back in at %08X, not a return", me->id, pc);
  ctx.next_pc = arm_norm(ctx.r[14]);
}

void nds_irq_update(int cpu) {
  ArmContext& ctx = nds_cpu(cpu);
  ctx.irq_line = (ctx.ime & 1) && (ctx.ie & ctx.iflags) ? 1 : 0;
  // An empty budget makes the next tick poll. Taking the same amount off the start keeps start
  // minus budget, the time used, unchanged: 1000 and 600 become 400 and 0, still 400 used.
  if (ctx.irq_line && !ctx.i && ctx.budget > 0) {
    g_budget_start[cpu_index(cpu)] -= ctx.budget;
    ctx.budget = 0;
  }
}

void nds_irq_raise(int cpu, int bit) {
  ++g_irq_count[cpu_index(cpu)][bit & 31];
  nds_cpu(cpu).iflags |= 1u << (bit & 31);
  nds_irq_update(cpu);
}

u32 nds_irq_marker(int cpu) {
  GuestThread* t = g_cur[cpu_index(cpu)];
  if (!t) return 0x0F000000u;
  // From here only a save made during the interrupt can mark this thread as switched out.
  t->saved = false;
  return t->marker;
}

void nds_irq_return(ArmContext& ctx) {
  int cpu = static_cast<int>(ctx.cpu);
  GuestThread* me = g_cur[cpu_index(cpu)];
  if (!me || ctx.next_pc == me->marker) return;
  GuestThread* t = thread_for(ctx, ctx.next_pc);
  if (t == me) nds_fatal("the interrupt returned to %08X in its own thread", ctx.next_pc);
  switch_to(ctx, t, ctx.next_pc);
  // An interrupted thread can continue only through its own marker, because its host frames are
  // still in the middle of the interrupt.
  if (me->resume_pc != me->marker)
    nds_fatal("thread %d (interrupted) switched back in at %08X", me->id, me->resume_pc);
}

void arm_swi(ArmContext& ctx, u32 number, u32 return_address) {
  nds_mem_touched();
  bios_swi(ctx, number);
}

void arm_undefined(ArmContext& ctx, u32 addr) {
  nds_fatal("undefined instruction at %08X (ARM%u)", addr, ctx.cpu);
}

void arm_bad_return(ArmContext& ctx, u32 expected) {
  nds_mem_touched();
  // The throw drops the host frames of guest calls that were left without returning, down to the
  // one that handles the target.
  if (arm_is_landing(static_cast<int>(ctx.cpu), ctx.next_pc)) throw ArmUnwind{ctx.next_pc};
  nds_fatal("ARM%u returned to %08X, expected %08X", ctx.cpu, ctx.next_pc, expected);
}

void arm_overlay_found(int cpu, ArmModule const* m) {
  nds_note("ARM%d: %s found in memory (overlay %d at %08X)", cpu, m->name, m->overlay, m->segs[0].base);
}

void arm_interpreting(ArmContext& ctx, u32 addr) {
  // The top bit keeps the two CPUs apart in the key: 0x02000000 on the ARM7 becomes 0x82000000.
  nds_once("interpret", addr | (ctx.cpu == 7 ? 0x80000000u : 0),
           "ARM%u: %08X interpreted (lr %08X): no module holds it", ctx.cpu, addr, ctx.r[14]);
}

void arm_call_unknown(ArmContext& ctx, u32 target) {
  int cpu = static_cast<int>(ctx.cpu);
  u32 at = target & ~1u;
  // Near the end of a RAM region fewer than 32 bytes may be readable: use
  // what can be read.
  u8 code[32];
  u32 n = 0;
  while (n < sizeof code && nds_mem_read(cpu, at + n, code + n, 1)) ++n;
  if (n == 0) nds_fatal("ARM%d: call to %08X, not an entry nor memory (lr %08X)", cpu, target, ctx.r[14]);
  static std::set<std::pair<int, u32>>* seen = new std::set<std::pair<int, u32>>;
  // The costly search runs once per CPU and target; later calls go straight to the interpreter.
  if (seen->insert({cpu, target}).second) {
    bool found = false;
    for (i32 j = 0; j < arm_nmodules() && !found; ++j) {
      ArmModule const* m = arm_modules()[j];
      if (static_cast<int>(m->cpu == 9 ? 9 : 7) != cpu) continue;
      for (u32 s = 0; s < m->nsegs && !found; ++s) {
        ArmSegment const& g = m->segs[s];
        // The unsigned difference skips a segment holding the address itself, which would match
        // itself. An address below the base wraps to a large number, so that segment is searched.
        if (g.kind != 0 || g.size < n || at - g.base < g.size) continue;
        std::vector<u8> seg(g.size);
        if (!nds_mem_read(cpu, g.base, seg.data(), g.size)) continue;
        // Steps by 2 because Thumb code is aligned to halfwords.
        for (u32 off = 0; off + n <= g.size; off += 2) {
          if (std::memcmp(seg.data() + off, code, n) != 0) continue;
          u32 count = 0;
          u8 b;
          // Extends the match past the first 32 bytes, up to the first difference or the segment's
          // end.
          while (off + count < g.size && nds_mem_read(cpu, at + count, &b, 1) && b == seg[off + count])
            ++count;
          nds_note(
              "the code at %08X is the program's %08X, copied there (at least %X bytes): recompile with "
              "--copy "
              "%d:%08X=%08X:%X",
              at, g.base + off, count, cpu, at, g.base + off, count);
          found = true;
          break;
        }
      }
    }
  }
  arm_interpret(ctx, target);
}
