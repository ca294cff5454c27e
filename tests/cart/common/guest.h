// What the test modules' bodies share, as a recompiler's output spells it
// inline: the budget tick and the flags of the arithmetic the test
// programs use. Every flag an instruction sets is set, so that a native
// run leaves the same state as an interpreted one.
#pragma once

#include "cpu/arm.h"

namespace cart {

// Budget tick at a call or a backward branch.
[[gnu::always_inline]] inline void tick(ArmContext& ctx) {
  i32 b = ctx.budget;
  ctx.budget = b - 1;
  if (b <= 0) arm_poll(ctx);
}

// a - b with N, Z, C, V (CMP, SUBS).
[[gnu::always_inline]] inline u32 subs(ArmContext& ctx, u32 a, u32 b) {
  u32 r = a - b;
  ctx.n = r >> 31;
  ctx.z = r == 0;
  ctx.c = a >= b;
  ctx.v = ((a ^ b) & (a ^ r)) >> 31;
  return r;
}

// a + b with N, Z, C, V (ADDS).
[[gnu::always_inline]] inline u32 adds(ArmContext& ctx, u32 a, u32 b) {
  u32 r = a + b;
  ctx.n = r >> 31;
  ctx.z = r == 0;
  ctx.c = r < a;
  ctx.v = (~(a ^ b) & (a ^ r)) >> 31;
  return r;
}

// N and Z of a result (MOVS and logical operations that leave C and V).
[[gnu::always_inline]] inline u32 nz(ArmContext& ctx, u32 r) {
  ctx.n = r >> 31;
  ctx.z = r == 0;
  return r;
}

}  // namespace cart
