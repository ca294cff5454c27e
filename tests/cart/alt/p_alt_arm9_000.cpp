// Module ALT_ARM9: every routine of the ARM9 program of alt/arm9.S, made
// from revision 1 of the program; the cartridge holds revision 2, which
// differs only in the revision word after the code.
#include "common/guest.h"

namespace p_alt_arm9 {

void f_02000060(ArmContext& ctx);
void f_0200009C(ArmContext& ctx);
void f_020000A8(ArmContext& ctx);

#include "common/head9.inc"

// main: runs the two cases into CASES9, checks them, then idles
void f_02000060(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x02000060);
  ctx.r[4] = 0x02300100;
  // case 1: bl alt_value
  ctx.r[14] = 0x02000068;
  cart::tick(ctx);
  f_0200009C(ctx);
  if (ctx.next_pc != 0x02000068) arm_bad_return(ctx, 0x02000068);
  nds9::st32((ctx.r[4] + 4) & ~3u, ctx.r[0]);
  // case 2: bl alt_count
  ctx.r[0] = 12;
  ctx.r[14] = 0x02000074;
  cart::tick(ctx);
  f_020000A8(ctx);
  if (ctx.next_pc != 0x02000074) arm_bad_return(ctx, 0x02000074);
  nds9::st32((ctx.r[4] + 8) & ~3u, ctx.r[0]);
  // bl check
  ctx.r[0] = ctx.r[4];
  ctx.r[1] = 0x020000C0;
  ctx.r[2] = 0x02300000;
  ctx.r[3] = 0x02300008;
  ctx.r[14] = 0x0200008C;
  cart::tick(ctx);
  f_02000008(ctx);
  if (ctx.next_pc != 0x0200008C) arm_bad_return(ctx, 0x0200008C);
  // b idle
  return f_0200005C(ctx);
}

// alt_value: a constant of this program
void f_0200009C(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x0200009C);
  ctx.r[0] = 0x0A170A17;
  ctx.next_pc = arm_norm(ctx.r[14]);
}

// alt_count: 3 * r0, counted in steps of one
void f_020000A8(ArmContext& ctx) {
  if (g_arm_trace) arm_trace_enter(ctx, 0x020000A8);
  ctx.r[1] = 0;
l_020000AC:
  ctx.r[1] = ctx.r[1] + 3;
  ctx.r[0] = cart::subs(ctx, ctx.r[0], 1);
  // bne 020000AC
  if (!ctx.z) {
    cart::tick(ctx);
    goto l_020000AC;
  }
  ctx.r[0] = ctx.r[1];
  ctx.next_pc = arm_norm(ctx.r[14]);
}

}  // namespace p_alt_arm9
