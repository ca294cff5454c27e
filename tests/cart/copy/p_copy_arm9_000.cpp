// Module COPY_ARM9: every routine of the ARM9 program of copy/arm9.S; the
// copy of copy_src that the program makes at 02200000 is in no module.
#include "common/guest.h"

namespace p_copy_arm9 {

void f_02000060(ArmContext& ctx);
void f_02000064(ArmContext& ctx);
void f_02000090(ArmContext& ctx);

#include "common/head9.inc"

// main: passes on to copy_main
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  // b copy_main
  return f_02000090(ctx);
}

// copy_src: r0 * (r0 + 1) / 2 + 2 * r0, mixed with constants
void f_02000064(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000064);
  ctx.r[1] = ctx.r[0];
  ctx.r[2] = 0;
l_0200006C:
  ctx.r[2] = ctx.r[2] + ctx.r[1];
  ctx.r[1] = cart::subs(ctx, ctx.r[1], 1);
  // bne 0200006C
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_0200006C;
  }
  ctx.r[0] = ctx.r[2] + (ctx.r[0] << 1);
  ctx.r[0] = ctx.r[0] ^ 0x55;
  ctx.r[0] = ctx.r[0] | 0x10000;
  ctx.r[0] = ctx.r[0] & ~3u;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// copy_main: copies copy_src to 02200000, calls the copy and the original, checks both, then idles
void f_02000090(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000090);
  ctx.r[0] = 0x02200000;
  ctx.r[1] = 0x02000064;
  ctx.r[2] = 0x0200008C;
l_0200009C:
  // ldr r3, [r1], #4 / str r3, [r0], #4
  ctx.r[3] = nds9::ldr32(ctx.r[1]);
  ctx.r[1] += 4;
  nds9::st32(ctx.r[0] & ~3u, ctx.r[3]);
  ctx.r[0] += 4;
  // cmp r1, r2 / blo 0200009C
  cart::subs(ctx, ctx.r[1], ctx.r[2]);
  if (!ctx.c) {
    cart::tick(ctx);
    goto l_0200009C;
  }
  ctx.r[4] = 0x02300100;
  // case 1: blx r3, the copy (in no module)
  ctx.r[0] = 20;
  ctx.r[3] = 0x02200000;
  ctx.r[14] = 0x020000BC;
  cart::tick(ctx);
  arm_call(ctx, 0x02200000);
  if (ctx.next_pc != 0x020000BC) arm_bad_return(ctx, 0x020000BC);
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // case 2: bl copy_src
  ctx.r[0] = 20;
  ctx.r[14] = 0x020000C8;
  cart::tick(ctx);
  f_02000064(ctx);
  if (ctx.next_pc != 0x020000C8) arm_bad_return(ctx, 0x020000C8);
  nds9::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000F8;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x020000E0;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x020000E0) arm_bad_return(ctx, 0x020000E0);
  // b idle
  return f_0200005C(ctx);
}

}  // namespace p_copy_arm9
