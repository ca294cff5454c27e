// Module TAIL9, entries 02000000 and 02000020: a countdown in r0 spread over
// entries that pass control to each other without returning, so a run of
// any length needs the host stack of one frame. Guest program (ARM9, loaded
// at 02000000):
//   02000000  cmp r0, #0 / bxeq lr / sub r0, r0, #1 / b 02000010
//   02000010  cmp r0, #0 / bxeq lr / sub r0, r0, #1 / bx r2     (r2 predicted 02000021)
//   02000020  cmp r0, #0 / bne 02000026 / bx lr / subs r0, #1 / bx r1   (Thumb)
//   02000030  cmp r0, #0 / bxeq lr / sub r0, r0, #1 / bx r1
#include "cpu/arm.h"

namespace p_tail_arm9 {

void f_02000000(ArmContext& ctx);
void f_02000010(ArmContext& ctx);
void t_02000020(ArmContext& ctx);
void f_02000030(ArmContext& ctx);

void f_02000000(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000000);
  // cmp r0, #0
  ctx.n = ctx.r[0] >> 31;
  ctx.z = ctx.r[0] == 0;
  ctx.c = 1;
  ctx.v = 0;
  // bxeq lr
  if (ctx.z) {
    ctx.next_pc = arm_norm(ctx.r[14]);
    return;
  }
  ctx.r[0] = ctx.r[0] - 1;
  // b 02000010
  return f_02000010(ctx);
}

namespace {

struct Route {
  u32 addr;
  ArmFn fn;
};

// Entries by bits 4-5 of their address.
Route const k_routes[4] = {
    {0x02000000, f_02000000},
    {0x02000010, f_02000010},
    {0x02000021, t_02000020},
    {0x02000030, f_02000030},
};

}  // namespace

void t_02000020(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000021);
  // cmp r0, #0
  ctx.n = ctx.r[0] >> 31;
  ctx.z = ctx.r[0] == 0;
  ctx.c = 1;
  ctx.v = 0;
  // bne 02000026 / bx lr
  if (ctx.z) {
    ctx.next_pc = arm_norm(ctx.r[14]);
    return;
  }
  // subs r0, #1
  u32 a = ctx.r[0];
  u32 res = a - 1;
  ctx.r[0] = res;
  ctx.n = res >> 31;
  ctx.z = res == 0;
  ctx.c = a >= 1;
  ctx.v = ((a ^ 1) & (a ^ res)) >> 31;
  // bx r1: resolved here against the module's own entries rather than
  // through arm_jump, so that this chain's stack use depends on module code
  // alone: a table load and an indirect tail call, as arm_jump makes.
  u32 target = arm_norm(ctx.r[1]);
  Route const& r = k_routes[(target >> 4) & 3];
  if (r.addr == target) return r.fn(ctx);
  ctx.next_pc = target;
}

}  // namespace p_tail_arm9
