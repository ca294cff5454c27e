// CPU state helpers: processor modes with register banking, SPSRs and the
// CPSR half of an exception return.
#include "arm.h"

// Keeps the registers right across processor mode changes: a mode number is reduced to a bank
// group, and the group selects the saved r13, r14 and SPSR. The running mode's values live in
// ctx.r, so its own bank slots are stale until the next change of group. Group 0 takes every mode
// not listed and has no SPSR, which the accessors and the exception return test for.
int arm_mode_group(u32 mode) {
  switch (mode) {
    case 0x11:
      return 1;
    case 0x12:
      return 2;
    case 0x13:
      return 3;
    case 0x17:
      return 4;
    case 0x1B:
      return 5;
    default:
      return 0;
  }
}

bool arm_mode_has_spsr(u32 mode) { return arm_mode_group(mode) != 0; }

u32 arm_cpsr(ArmContext const& ctx) {
  return ctx.n << 31 | ctx.z << 30 | ctx.c << 29 | ctx.v << 28 | ctx.q << 27 | ctx.i << 7 | ctx.f << 6 |
         ctx.mode;
}

void arm_set_mode(ArmContext& ctx, u32 mode) {
  int old_group = arm_mode_group(ctx.mode);
  int new_group = arm_mode_group(mode);
  if (old_group == new_group) {
    ctx.mode = mode;
    return;
  }
  ctx.banked[old_group][0] = ctx.r[13];
  ctx.banked[old_group][1] = ctx.r[14];
  // r8-r12 have only two copies, so the same swap serves entering and leaving mode 0x11; a change
  // between two other groups must not touch them.
  if ((old_group == 1) != (new_group == 1)) {
    for (int k = 0; k < 5; ++k) {
      u32 t = ctx.r[8 + k];
      ctx.r[8 + k] = ctx.fiq_other[k];
      ctx.fiq_other[k] = t;
    }
  }
  ctx.r[13] = ctx.banked[new_group][0];
  ctx.r[14] = ctx.banked[new_group][1];
  ctx.mode = mode;
}

u32 arm_get_spsr(ArmContext const& ctx) {
  int g = arm_mode_group(ctx.mode);
  return g ? ctx.spsr[g] : arm_cpsr(ctx);
}

void arm_set_spsr(ArmContext& ctx, u32 value, u32 fields) {
  int g = arm_mode_group(ctx.mode);
  if (!g) return;
  u32 mask = 0;
  for (int k = 0; k < 4; ++k)
    if (fields & (1u << k)) mask |= 0xFFu << (8 * k);
  // With fields 0b1001 the mask is 0xFF0000FF, so the middle two bytes keep their old value.
  ctx.spsr[g] = (value & mask) | (ctx.spsr[g] & ~mask);
}

void arm_restore_cpsr(ArmContext& ctx, u32 target) {
  int g = arm_mode_group(ctx.mode);
  if (!g) {
    ctx.next_pc = target & ~3u;
    return;
  }
  u32 s = ctx.spsr[g];
  ctx.n = s >> 31 & 1;
  ctx.z = s >> 30 & 1;
  ctx.c = s >> 29 & 1;
  ctx.v = s >> 28 & 1;
  if (ctx.cpu == 9) ctx.q = s >> 27 & 1;
  ctx.i = s >> 7 & 1;
  ctx.f = s >> 6 & 1;
  arm_set_mode(ctx, (s & 0xF) | 0x10);
  if (ctx.irq_line && !ctx.i) ctx.budget = 0;
  // Bit 0 of next_pc carries the Thumb state; an ARM target is aligned to a word instead.
  ctx.next_pc = (s & 0x20) ? (target | 1) : (target & ~3u);
}

u32 arm_user_reg(ArmContext const& ctx, int n) {
  // In a mode with an SPSR, group 0 is not running, so its bank slots hold the current values.
  if (arm_mode_has_spsr(ctx.mode)) {
    if (n >= 13) return ctx.banked[0][n - 13];
    if (ctx.mode == 0x11 && n >= 8) return ctx.fiq_other[n - 8];
  }
  return ctx.r[n];
}

void arm_set_user_reg(ArmContext& ctx, int n, u32 value) {
  if (arm_mode_has_spsr(ctx.mode)) {
    if (n >= 13) {
      ctx.banked[0][n - 13] = value;
      return;
    }
    if (ctx.mode == 0x11 && n >= 8) {
      ctx.fiq_other[n - 8] = value;
      return;
    }
  }
  ctx.r[n] = value;
}
