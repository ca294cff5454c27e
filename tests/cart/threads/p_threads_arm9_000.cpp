// Module THREADS_ARM9: every routine of the ARM9 program of
// threads/arm9.S. thread_switch holds the landing 02000120, the return
// address of its call of save_context.
#include "common/guest.h"

namespace p_threads_arm9 {

void f_02000060(ArmContext& ctx);
void f_020000E4(ArmContext& ctx);
void f_02000114(ArmContext& ctx);
void f_02000134(ArmContext& ctx);
void f_0200015C(ArmContext& ctx);
void f_0200017C(ArmContext& ctx);

#include "common/head9.inc"

// main (thread A): starts thread B, resumes it once more, records steps 2 and 4, checks, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[0] = 0x02280200;
  ctx.r[1] = 0;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  // thread B's first context
  ctx.r[0] = 0x02280100;
  ctx.r[1] = 0xDF;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[1] = 0x02281000;
  nds9::st32((ctx.r[0] + 0x38) & ~3u, ctx.r[1]);
  ctx.r[1] = 0x020000E4;
  nds9::st32((ctx.r[0] + 0x40) & ~3u, ctx.r[1]);
  // bl thread_switch (to B)
  ctx.r[0] = 0x02280000;
  ctx.r[1] = 0x02280100;
  ctx.r[14] = 0x02000094;
  cart::tick(ctx);
  f_02000114(ctx);
  if (ctx.next_pc != 0x02000094) arm_bad_return(ctx, 0x02000094);
  ctx.r[0] = ctx.r[0] + 1;
  // bl step
  ctx.r[14] = 0x0200009C;
  cart::tick(ctx);
  f_0200017C(ctx);
  if (ctx.next_pc != 0x0200009C) arm_bad_return(ctx, 0x0200009C);
  // bl thread_switch (to B again)
  ctx.r[0] = 0x02280000;
  ctx.r[1] = 0x02280100;
  ctx.r[14] = 0x020000A8;
  cart::tick(ctx);
  f_02000114(ctx);
  if (ctx.next_pc != 0x020000A8) arm_bad_return(ctx, 0x020000A8);
  ctx.r[0] = ctx.r[0] + 3;
  // bl step
  ctx.r[14] = 0x020000B0;
  cart::tick(ctx);
  f_0200017C(ctx);
  if (ctx.next_pc != 0x020000B0) arm_bad_return(ctx, 0x020000B0);
  // bl check
  ctx.r[0] = 0x02300100;
  ctx.r[1] = 0x020001A0;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x020000C4;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x020000C4) arm_bad_return(ctx, 0x020000C4);
  // b idle
  return f_0200005C(ctx);
}

// thread_b (thread B): records steps 1 and 3, switching back to A after each
void f_020000E4(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000E4);
  ctx.r[0] = 1;
  // bl step
  ctx.r[14] = 0x020000EC;
  cart::tick(ctx);
  f_0200017C(ctx);
  if (ctx.next_pc != 0x020000EC) arm_bad_return(ctx, 0x020000EC);
  // bl thread_switch (to A)
  ctx.r[0] = 0x02280100;
  ctx.r[1] = 0x02280000;
  ctx.r[14] = 0x020000F8;
  cart::tick(ctx);
  f_02000114(ctx);
  if (ctx.next_pc != 0x020000F8) arm_bad_return(ctx, 0x020000F8);
  ctx.r[0] = ctx.r[0] + 2;
  // bl step
  ctx.r[14] = 0x02000100;
  cart::tick(ctx);
  f_0200017C(ctx);
  if (ctx.next_pc != 0x02000100) arm_bad_return(ctx, 0x02000100);
  // bl thread_switch (to A for good)
  ctx.r[0] = 0x02280100;
  ctx.r[1] = 0x02280000;
  ctx.r[14] = 0x0200010C;
  cart::tick(ctx);
  f_02000114(ctx);
  if (ctx.next_pc != 0x0200010C) arm_bad_return(ctx, 0x0200010C);
  // b idle
  return f_0200005C(ctx);
}

// thread_switch: saves the running thread's context at r0 and resumes the
// one at r1; holds the landing 02000120, where both the save and a later
// resumption of the saved context continue
void f_02000114(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000114);
  // push {r5, lr}
  {
    u32 a = (ctx.r[13] - 8) & ~3u;
    nds9::st32(a, ctx.r[5]);
    nds9::st32(a + 4, ctx.r[14]);
    ctx.r[13] -= 8;
  }
  ctx.r[5] = ctx.r[1];
  try {
    // bl save_context
    ctx.r[14] = 0x02000120;
    cart::tick(ctx);
    f_02000134(ctx);
    if (ctx.next_pc != 0x02000120) arm_bad_return(ctx, 0x02000120);
  } catch (ArmUnwind const& u) {
    if (u.target != 0x02000120) throw;
    goto l_02000120;
  }
  arm_context_saved(ctx);
l_02000120:
  // cmp r0, #0 / bne 02000130
  cart::subs(ctx, ctx.r[0], 0);
  if (!ctx.z) goto l_02000130;
  ctx.r[0] = ctx.r[5];
  try {
    // bl load_context
    ctx.r[14] = 0x02000130;
    cart::tick(ctx);
    f_0200015C(ctx);
    if (ctx.next_pc != 0x02000130) arm_bad_return(ctx, 0x02000130);
  } catch (ArmUnwind const& u) {
    if (u.target != 0x02000120) throw;
    goto l_02000120;
  }
l_02000130:
  // pop {r5, pc}
  {
    u32 a = ctx.r[13] & ~3u;
    ctx.r[5] = nds9::ld32(a);
    u32 pc = nds9::ld32(a + 4);
    ctx.r[13] += 8;
    ctx.next_pc = arm_norm(pc);
  }
}

// save_context: saves the CPSR and r0 to r14 at r0 with save_done as the
// place to resume; returns 0 (a resumed context sees 1)
void f_02000134(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000134);
  // mrs r1, cpsr
  ctx.r[1] = arm_cpsr(ctx);
  nds9::st32(ctx.r[0] & ~3u, ctx.r[1]);
  ctx.r[1] = ctx.r[0] + 4;
  // stmia r1, {r0-r14}
  {
    u32 a = ctx.r[1] & ~3u;
    for (int k = 0; k <= 14; ++k) nds9::st32(a + 4 * k, ctx.r[k]);
  }
  ctx.r[1] = 1;
  nds9::st32((ctx.r[0] + 4) & ~3u, ctx.r[1]);
  // adr r1, save_done
  ctx.r[1] = 0x02000158;
  nds9::st32((ctx.r[0] + 0x40) & ~3u, ctx.r[1]);
  ctx.r[0] = 0;
  // save_done: bx lr
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// load_context: resumes the context at r0 by an exception return from supervisor mode
void f_0200015C(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x0200015C);
  // msr cpsr_c, #0xD3
  if (ctx.mode != 0x10) {
    ctx.i = 1;
    ctx.f = 1;
    arm_set_mode(ctx, 0x13);
    if (ctx.irq_line && !ctx.i) ctx.budget = 0;
  }
  cart::tick(ctx);
  ctx.r[1] = nds9::ldr32(ctx.r[0]);
  // msr spsr_fsxc, r1
  arm_set_spsr(ctx, ctx.r[1], 0xF);
  ctx.r[14] = nds9::ldr32(ctx.r[0] + 0x40);
  ctx.r[0] = ctx.r[0] + 4;
  // ldmia r0, {r0-r14}^ (the user bank)
  {
    u32 a = ctx.r[0] & ~3u;
    u32 v[15];
    for (int k = 0; k <= 14; ++k) v[k] = nds9::ld32(a + 4 * k);
    for (int k = 0; k <= 14; ++k) arm_set_user_reg(ctx, k, v[k]);
  }
  // movs pc, lr
  arm_exception_return(ctx, ctx.r[14]);
}

// step: records r0 as the next case result
void f_0200017C(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x0200017C);
  ctx.r[1] = 0x02280200;
  ctx.r[2] = nds9::ldr32(ctx.r[1]);
  ctx.r[2] = ctx.r[2] + 1;
  nds9::st32(ctx.r[1] & ~3u, ctx.r[2]);
  ctx.r[1] = 0x02300100;
  nds9::st32((ctx.r[1] + (ctx.r[2] << 2)) & ~3u, ctx.r[0]);
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_threads_arm9
