// The interpreter's ARM-state decoder: ARMv5TE on the ARM9, ARMv4T on the
// ARM7 (the decode tables leave out what the ARM7 lacks).
#include "interp.h"

namespace {

inline u32 sext24(u32 insn) { return static_cast<u32>(static_cast<i32>(insn << 8) >> 8); }
inline i32 half(u32 v, bool top) { return static_cast<i16>(top ? v >> 16 : v); }

// Signed saturation of a 64-bit value to 32 bits; sets q on saturation.
inline u32 saturate(i64 v, u32& q) {
  if (v > INT32_MAX) {
    q = 1;
    return 0x7FFFFFFFu;
  }
  if (v < INT32_MIN) {
    q = 1;
    return 0x80000000u;
  }
  return static_cast<u32>(static_cast<i32>(v));
}

// Signed 32-bit addition that sets q on overflow, without saturating.
inline u32 add_q(u32 a, u32 b, u32& q) {
  u32 r = a + b;
  if (~(a ^ b) & (a ^ r) & 0x80000000u) q = 1;
  return r;
}

// Data processing by operation, with each shifter form.
template <int kCpu, int kOp>
[[gnu::always_inline]] inline void dp_imm_shift(Interp<kCpu>& in, u32 insn, u32) {
  u32* r = in.ctx.r;
  Shifted s = shift_by_imm(r[insn & 15], (insn >> 5) & 3u, (insn >> 7) & 31u, in.ctx.c);
  in.dp(kOp, (insn >> 20) & 1u, (insn >> 12) & 15, r[(insn >> 16) & 15], s.value, s.carry);
}

template <int kCpu, int kOp>
[[gnu::always_inline]] inline void dp_reg_shift(Interp<kCpu>& in, u32 insn, u32 at) {
  u32* r = in.ctx.r;
  r[15] = at + 12;  // the PC reads 12 ahead with a register-specified shift
  Shifted s = shift_by_reg(r[insn & 15], (insn >> 5) & 3u, r[(insn >> 8) & 15] & 0xFFu, in.ctx.c);
  in.dp(kOp, (insn >> 20) & 1u, (insn >> 12) & 15, r[(insn >> 16) & 15], s.value, s.carry);
}

template <int kCpu, int kOp>
[[gnu::always_inline]] inline void dp_imm(Interp<kCpu>& in, u32 insn, u32) {
  u32 rot = (insn >> 7) & 0x1Eu;
  u32 imm = ror(insn & 0xFFu, rot);
  in.dp(kOp, (insn >> 20) & 1u, (insn >> 12) & 15, in.ctx.r[(insn >> 16) & 15], imm,
        rot ? imm >> 31 : in.ctx.c);
}

// LDR, STR, LDRB, STRB (and their T forms).
template <int kCpu, int kKind>
[[gnu::always_inline]] inline void single(Interp<kCpu>& in, u32 insn) {
  u32* r = in.ctx.r;
  u32 offset;
  if (insn & (1u << 25))
    offset = shift_by_imm(r[insn & 15], (insn >> 5) & 3u, (insn >> 7) & 31u, in.ctx.c).value;
  else
    offset = insn & 0xFFFu;
  int rn = (insn >> 16) & 15;
  in.ldst(kKind, (insn >> 12) & 15, rn, r[rn], offset, insn & (1u << 24), insn & (1u << 23),
          insn & (1u << 21));
}

// The halfword, signed and doubleword transfers.
template <int kCpu>
[[gnu::always_inline]] inline void halfword(Interp<kCpu>& in, u32 insn, int kind) {
  u32* r = in.ctx.r;
  u32 offset = (insn & (1u << 22)) ? ((insn >> 4) & 0xF0u) | (insn & 0xFu) : r[insn & 15];
  int rn = (insn >> 16) & 15;
  in.ldst(kind, (insn >> 12) & 15, rn, r[rn], offset, insn & (1u << 24), insn & (1u << 23),
          insn & (1u << 21));
}

}  // namespace

template <int kCpu>
void Interp<kCpu>::arm_uncond(u32 insn) {
  if (kCpu != 9) undefined();
  switch (arm_decode(insn, 9)) {
    case ArmOp::kBlxImm: {
      u32 to = pc + 8 + (sext24(insn) << 2) + ((insn >> 23) & 2u);
      ctx.r[14] = pc + 4;
      call(to | 1u);
      return;
    }
    case ArmOp::kPld:
      return;
    default:
      undefined();
  }
}

#define OP(name) static_cast<u32>(ArmOp::name)

// One case per operation of a data-processing range.
// clang-format off
#define DP_CASE(form, fn, k) case OP(form) + k: fn<kCpu, k>(*this, insn, at); break;
#define DP_CASES(form, fn)                                                                          \
  DP_CASE(form, fn, 0) DP_CASE(form, fn, 1) DP_CASE(form, fn, 2) DP_CASE(form, fn, 3)               \
  DP_CASE(form, fn, 4) DP_CASE(form, fn, 5) DP_CASE(form, fn, 6) DP_CASE(form, fn, 7)               \
  DP_CASE(form, fn, 8) DP_CASE(form, fn, 9) DP_CASE(form, fn, 10) DP_CASE(form, fn, 11)             \
  DP_CASE(form, fn, 12) DP_CASE(form, fn, 13) DP_CASE(form, fn, 14) DP_CASE(form, fn, 15)
// clang-format on

template <int kCpu>
bool Interp<kCpu>::run_arm() {
  u32* r = ctx.r;
  u32 at = pc;
  FetchWindow code;
  for (;;) {
    u32 insn = fetch<false>(code, at);
    u32 cond = insn >> 28;
    if (cond != 14) {
      if (cond == 15) {
        arm_uncond(insn);
        goto next;
      }
      if (!cond_ok(ctx, cond)) goto advance;
    }
    r[15] = at + 8;
    switch (static_cast<u32>(kDecode.arm[kCpu == 9 ? 0 : 1][arm_op_index(insn)])) {
      DP_CASES(kDpImmShift, dp_imm_shift)
      DP_CASES(kDpRegShift, dp_reg_shift)
      DP_CASES(kDpImm, dp_imm)
      case OP(kLdr):
        single<kCpu, kLdStLdr>(*this, insn);
        break;
      case OP(kStr):
        single<kCpu, kLdStStr>(*this, insn);
        break;
      case OP(kLdrb):
        single<kCpu, kLdStLdrb>(*this, insn);
        break;
      case OP(kStrb):
        single<kCpu, kLdStStrb>(*this, insn);
        break;
      case OP(kLdrh):
        halfword(*this, insn, kLdStLdrh);
        break;
      case OP(kStrh):
        halfword(*this, insn, kLdStStrh);
        break;
      case OP(kLdrsb):
        halfword(*this, insn, kLdStLdrsb);
        break;
      case OP(kLdrsh):
        halfword(*this, insn, kLdStLdrsh);
        break;
      case OP(kLdrd):
      case OP(kStrd):
        if (((insn >> 12) & 15) == 15) undefined();
        halfword(*this, insn, (insn & (1u << 5)) ? kLdStStrd : kLdStLdrd);
        break;
      case OP(kLdm):
      case OP(kStm):
        block(insn & (1u << 20), (insn >> 16) & 15, insn & 0xFFFFu, (insn >> 23) & 3, insn & (1u << 21),
              insn & (1u << 22), false);
        break;
      case OP(kB):
        jump(at + 8 + (sext24(insn) << 2), false);
        break;
      case OP(kBl):
        r[14] = at + 4;
        call(at + 8 + (sext24(insn) << 2));
        break;
      case OP(kBx):
        jump(arm_norm(r[insn & 15]), true);
        break;
      case OP(kBlxReg): {
        u32 to = arm_norm(r[insn & 15]);
        r[14] = at + 4;
        call(to);
        break;
      }
      case OP(kMul):
      case OP(kMla): {
        u32 res = r[insn & 15] * r[(insn >> 8) & 15];
        if (insn & (1u << 21)) res += r[(insn >> 12) & 15];
        r[(insn >> 16) & 15] = res;
        if (insn & (1u << 20)) set_nz(res);
        break;
      }
      case OP(kUmull):
      case OP(kUmlal):
      case OP(kSmull):
      case OP(kSmlal): {
        u32 m = r[insn & 15], s = r[(insn >> 8) & 15];
        int lo = (insn >> 12) & 15, hi = (insn >> 16) & 15;
        u64 res = (insn & (1u << 22))
                      ? static_cast<u64>(static_cast<i64>(static_cast<i32>(m)) * static_cast<i32>(s))
                      : static_cast<u64>(m) * s;
        if (insn & (1u << 21)) res += (static_cast<u64>(r[hi]) << 32) | r[lo];
        r[lo] = static_cast<u32>(res);
        r[hi] = static_cast<u32>(res >> 32);
        if (insn & (1u << 20)) {
          ctx.n = static_cast<u32>(res >> 63);
          ctx.z = res == 0;
        }
        break;
      }
      case OP(kSwp): {
        u32 a = r[(insn >> 16) & 15], v = r[insn & 15], old;
        if (insn & (1u << 22)) {
          old = M::ld8(a);
          M::st8(a, v);
        } else {
          old = M::ldr32(a);
          M::st32(a & ~3u, v);
        }
        r[(insn >> 12) & 15] = old;
        break;
      }
      case OP(kMrs): {
        if ((insn & 0x000F0FFFu) != 0x000F0000u) undefined();
        r[(insn >> 12) & 15] = (insn & (1u << 22)) ? arm_get_spsr(ctx) : arm_cpsr(ctx);
        break;
      }
      case OP(kMsrReg):
        if (((insn >> 4) & 0xFFFu) != 0xF00u) undefined();
        msr(insn & (1u << 22), (insn >> 16) & 15, r[insn & 15]);
        code = {};
        break;
      case OP(kMsrImm):
        if (((insn >> 12) & 15) != 15) undefined();
        msr(insn & (1u << 22), (insn >> 16) & 15, ror(insn & 0xFFu, (insn >> 7) & 0x1Eu));
        code = {};
        break;
      case OP(kClz): {
        u32 m = r[insn & 15];
        r[(insn >> 12) & 15] = m ? static_cast<u32>(__builtin_clz(m)) : 32u;
        break;
      }
      case OP(kQarith): {
        i64 m = static_cast<i32>(r[insn & 15]);
        i64 n = static_cast<i32>(r[(insn >> 16) & 15]);
        u32 op = (insn >> 21) & 3u;
        if (op & 2u) n = static_cast<i32>(saturate(2 * n, ctx.q));  // QDADD, QDSUB double first
        r[(insn >> 12) & 15] = saturate(op & 1u ? m - n : m + n, ctx.q);
        break;
      }
      case OP(kSmlaXY): {
        u32 prod =
            static_cast<u32>(half(r[insn & 15], insn & 0x20u) * half(r[(insn >> 8) & 15], insn & 0x40u));
        r[(insn >> 16) & 15] = add_q(prod, r[(insn >> 12) & 15], ctx.q);
        break;
      }
      case OP(kSmlawY):
      case OP(kSmulwY): {
        i64 prod = static_cast<i64>(static_cast<i32>(r[insn & 15])) * half(r[(insn >> 8) & 15], insn & 0x40u);
        u32 res = static_cast<u32>(static_cast<u64>(prod) >> 16);
        if (!(insn & 0x20u)) res = add_q(res, r[(insn >> 12) & 15], ctx.q);
        r[(insn >> 16) & 15] = res;
        break;
      }
      case OP(kSmlalXY): {
        int lo = (insn >> 12) & 15, hi = (insn >> 16) & 15;
        i64 prod = half(r[insn & 15], insn & 0x20u) * half(r[(insn >> 8) & 15], insn & 0x40u);
        u64 acc = ((static_cast<u64>(r[hi]) << 32) | r[lo]) + static_cast<u64>(prod);
        r[lo] = static_cast<u32>(acc);
        r[hi] = static_cast<u32>(acc >> 32);
        break;
      }
      case OP(kSmulXY):
        r[(insn >> 16) & 15] =
            static_cast<u32>(half(r[insn & 15], insn & 0x20u) * half(r[(insn >> 8) & 15], insn & 0x40u));
        break;
      case OP(kMrc):
      case OP(kMcr): {
        if (((insn >> 8) & 15) != 15) undefined();
        u32 opc1 = (insn >> 21) & 7u, crn = (insn >> 16) & 15u, crm = insn & 15u, opc2 = (insn >> 5) & 7u;
        int rd = (insn >> 12) & 15;
        if (insn & (1u << 20)) {
          u32 v = arm_cp15_read(ctx, opc1, crn, crm, opc2);
          if (rd == 15) {
            ctx.n = v >> 31;
            ctx.z = (v >> 30) & 1u;
            ctx.c = (v >> 29) & 1u;
            ctx.v = (v >> 28) & 1u;
          } else {
            r[rd] = v;
          }
        } else {
          arm_cp15_write(ctx, opc1, crn, crm, opc2, stored(rd));
        }
        code = {};
        break;
      }
      case OP(kSwi):
        arm_swi(ctx, (insn >> 16) & 0xFFu, at + 4);
        code = {};
        break;
      default:
        undefined();
    }
  next:
    if (pending) {
      if (!finish()) return false;
      if (thumb) return true;
      at = pc;
      if (left) code = {}, left = false;
      continue;
    }
  advance:
    at += 4;
  }
}

#undef DP_CASES
#undef DP_CASE
#undef OP

template bool Interp<9>::run_arm();
template bool Interp<7>::run_arm();
