// The ARM/Thumb interpreter: entry, the loop over the two instruction
// sets, and control transfers, which hand control to native code wherever
// a module holds the target and return to the caller at the first chance.
#include "interp.h"

#include "runtime_link.h"

template <int kCpu>
bool Interp<kCpu>::in_main_code(u32 addr) const {
  ArmModule const* const* list = arm_modules();
  i32 n = arm_nmodules();
  for (i32 j = 0; j < n; ++j) {
    ArmModule const* m = list[j];
    if ((m->cpu == 9) != (kCpu == 9) || m->overlay >= 0) continue;
    for (u32 s = 0; s < m->nsegs; ++s)
      if (m->segs[s].kind == 0 && addr - m->segs[s].base < m->segs[s].size) return true;
  }
  return false;
}

template <int kCpu>
ArmFn Interp<kCpu>::lookup(u32 to) {
  u32& slot = no_native[(to >> 1) & 7u];
  if (slot == to) return nullptr;
  ArmFn fn = arm_lookup(kCpu, to);
  // Outside the overlay area the answer depends only on the active main
  // module, which does not change while code runs.
  int k = kCpu == 9 ? 0 : 1;
  if (!fn && (to & ~1u) - g_ovl_lo[k] >= g_ovl_len[k]) slot = to;
  return fn;
}

template <int kCpu>
bool Interp<kCpu>::transfer(u32 to, bool link, bool indirect_jump) {
  // only a return (an indirect jump) to the return address leaves: a
  // direct branch there is a loop at the entry, as the boot's r14 makes it
  if (!link && indirect_jump && to == entry_lr) {
    ctx.next_pc = to;
    return false;
  }
  u32 x = to;
  bool continuation = false;  // x was left by native code
  if (ArmFn fn = lookup(to)) {
    u32 lr = ctx.r[14];
    tick();
    left = true;
    fn(ctx);
    x = ctx.next_pc;
    if (link && x == lr) {
      tick();
      pc = x & (x & 1u ? ~1u : ~3u);
      thumb = x & 1u;
      return true;
    }
    for (;;) {
      if (x == entry_lr) return false;  // next_pc is x
      ArmFn next = lookup(x);
      if (!next) break;
      tick();
      next(ctx);
      x = ctx.next_pc;
    }
    continuation = true;
  } else if (link) {
    tick();
    pc = to & (to & 1u ? ~1u : ~3u);
    thumb = to & 1u;
    return true;
  }
  if ((indirect_jump || continuation) && !in_code && in_main_code(x & ~1u)) {
    // back in the main program's code without a native entry: the caller's
    // return check decides (landing or end of run)
    ctx.next_pc = x;
    return false;
  }
  u32 at = x & (x & 1u ? ~1u : ~3u);
  if (at <= pc) tick();  // backward or same-address transfers keep loops preemptible
  pc = at;
  thumb = x & 1u;
  return true;
}

template <int kCpu>
bool Interp<kCpu>::finish() {
  int p = pending;
  pending = 0;
  switch (p) {
    case 1:
      return transfer(target, false, indirect);
    case 2:
      return transfer(target, true, true);
    default:
      return transfer(ctx.next_pc, false, true);
  }
}

template <int kCpu>
void Interp<kCpu>::run() {
  // r15 serves as the scratch holding the PC as instructions read it; the
  // guest's own value (never used by native code) is put back at the end
  struct Keep {
    ArmContext& c;
    u32 r15;
    ~Keep() { c.r[15] = r15; }
  } keep{ctx, ctx.r[15]};
  for (;;) {
    bool go = thumb ? run_thumb() : run_arm();
    if (!go) return;
  }
}

template void Interp<9>::run();
template void Interp<7>::run();
template bool Interp<9>::finish();
template bool Interp<7>::finish();

namespace {

template <int kCpu>
void interpret(ArmContext& ctx, u32 address) {
  arm_interpreting(ctx, address);
  Interp<kCpu> in(ctx);
  in.entry_lr = ctx.r[14];
  in.in_code = in.in_main_code(address & ~1u);
  in.pending = 0;
  in.thumb = address & 1u;
  in.pc = in.thumb ? address & ~1u : address & ~3u;
  in.run();
}

}  // namespace

void arm_interpret(ArmContext& ctx, u32 address) {
  if (ctx.cpu == 9)
    interpret<9>(ctx, address);
  else
    interpret<7>(ctx, address);
}
