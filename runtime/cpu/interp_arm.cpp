// The interpreter's ARM-state decoder: ARMv5TE on the ARM9, ARMv4T on the
// ARM7 (the decode tables leave out what the ARM7 lacks).
//
// Each of the 4,096 decode indices (instruction bits 27-20 and 7-4) has a
// step function of its own, made from a template over the fields that the
// index fixes (operation, S bit, shift type, the P, U, B, W and L bits of
// transfers), so that a step decodes only the register numbers and the
// immediate at run time. A step returns the address of the next
// instruction, with bit 0 set when the run loop must look at `pending` and
// `left`.
#include <array>
#include <utility>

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

template <int kCpu>
using ArmStep = u32 (*)(Interp<kCpu>& in, u32 insn, u32 at);

// The next address after a step that may have asked for a transfer.
template <int kCpu>
[[gnu::always_inline]] inline u32 after(Interp<kCpu>& in, u32 at) {
  return (at + 4) | (in.pending != 0 ? 1u : 0u);
}

// TST, TEQ, CMP and CMN write no register.
constexpr bool writes(u32 op) { return op < 8 || op > 11; }

// A data-processing step over D's shifter operand: a write to r15 (a
// transfer, or with S an exception return) in a function of its own, so
// that the others make no call.
template <int kCpu, class D>
struct DpStep {
  [[gnu::flatten]] static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    if (writes(D::kOp) && ((insn >> 12) & 15) == 15) return to_pc(in, insn, at);
    return body(in, insn, at);
  }
  [[gnu::noinline, gnu::flatten]] static u32 to_pc(Interp<kCpu>& in, u32 insn, u32 at) {
    return body(in, insn, at);
  }
  [[gnu::always_inline]] static u32 body(Interp<kCpu>& in, u32 insn, u32 at) {
    u32 rd = (insn >> 12) & 15;
    Shifted s = D::operand(in, insn, at);
    in.dp(D::kOp, D::kS, rd, in.ctx.r[(insn >> 16) & 15], s.value, s.carry);
    return (at + 4) | (writes(D::kOp) && rd == 15 ? 1u : 0u);
  }
};

// Register shifted by an immediate. kBits: operation, S, shift type.
template <int kCpu, u32 kBits>
struct DpImmShift : DpStep<kCpu, DpImmShift<kCpu, kBits>> {
  static constexpr u32 kOp = kBits >> 3, kS = (kBits >> 2) & 1;
  [[gnu::always_inline]] static Shifted operand(Interp<kCpu>& in, u32 insn, u32) {
    return shift_by_imm(in.ctx.r[insn & 15], kBits & 3, (insn >> 7) & 31u, in.ctx.c);
  }
};

// Register shifted by a register: the PC reads 12 ahead.
template <int kCpu, u32 kBits>
struct DpRegShift : DpStep<kCpu, DpRegShift<kCpu, kBits>> {
  static constexpr u32 kOp = kBits >> 3, kS = (kBits >> 2) & 1;
  [[gnu::always_inline]] static Shifted operand(Interp<kCpu>& in, u32 insn, u32 at) {
    u32* r = in.ctx.r;
    r[15] = at + 12;
    return shift_by_reg(r[insn & 15], kBits & 3, r[(insn >> 8) & 15] & 0xFFu, in.ctx.c);
  }
};

// Rotated immediate. kBits: operation, S.
template <int kCpu, u32 kBits>
struct DpImm : DpStep<kCpu, DpImm<kCpu, kBits>> {
  static constexpr u32 kOp = kBits >> 1, kS = kBits & 1;
  [[gnu::always_inline]] static Shifted operand(Interp<kCpu>& in, u32 insn, u32) {
    u32 rot = (insn >> 7) & 0x1Eu;
    u32 imm = ror(insn & 0xFFu, rot);
    return {imm, rot ? imm >> 31 : in.ctx.c};
  }
};

// A single transfer to plain RAM tried without a call (Interp::ldst_ram);
// kBits holds P, U and W at bits 6, 5 and 3. True when done.
template <int kKind, u32 kBits, int kCpu>
[[gnu::always_inline]] inline bool ram_transfer(Interp<kCpu>& in, u32 insn, u32 offset) {
  int rn = (insn >> 16) & 15, rd = (insn >> 12) & 15;
  return rd != 15 && in.template ldst_ram<kKind>(rd, rn, in.ctx.r[rn], offset, (kBits >> 6) & 1,
                                                 (kBits >> 5) & 1, (kBits >> 3) & 1);
}

// LDR, STR, LDRB, STRB (and their T forms). kBits: I, P, U, B, W, L, then
// the shift type of a register offset.
template <int kCpu, u32 kBits>
struct Single {
  static constexpr bool kReg = (kBits >> 7) & 1, kByte = (kBits >> 4) & 1, kLoad = (kBits >> 2) & 1;
  static constexpr int kKind = kLoad ? (kByte ? kLdStLdrb : kLdStLdr) : (kByte ? kLdStStrb : kLdStStr);

  static u32 offset(Interp<kCpu>& in, u32 insn) {
    if (kReg) return shift_by_imm(in.ctx.r[insn & 15], kBits & 3, (insn >> 7) & 31u, in.ctx.c).value;
    return insn & 0xFFFu;
  }

  // plain RAM without a call; anything else in full
  static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    if (ram_transfer<kKind, kBits>(in, insn, offset(in, insn))) return at + 4;
    return full(in, insn, at);
  }

  [[gnu::noinline, gnu::flatten]] static u32 full(Interp<kCpu>& in, u32 insn, u32 at) {
    int rn = (insn >> 16) & 15, rd = (insn >> 12) & 15;
    in.ldst(kKind, rd, rn, in.ctx.r[rn], offset(in, insn), (kBits >> 6) & 1, (kBits >> 5) & 1,
            (kBits >> 3) & 1);
    return (at + 4) | (kLoad && rd == 15 ? 1u : 0u);
  }
};

// The halfword, signed and doubleword transfers. kBits: P, U, I, W, L, then
// instruction bits 6-5.
template <int kCpu, u32 kBits>
struct Halfword {
  static constexpr bool kLoad = (kBits >> 2) & 1;
  static constexpr u32 kSh = kBits & 3;
  static constexpr int kKind = kLoad ? (kSh == 1   ? kLdStLdrh
                                        : kSh == 2 ? kLdStLdrsb
                                                   : kLdStLdrsh)
                                     : (kSh == 1   ? kLdStStrh
                                        : kSh == 2 ? kLdStLdrd
                                                   : kLdStStrd);

  static u32 offset(Interp<kCpu>& in, u32 insn) {
    return ((kBits >> 4) & 1) ? ((insn >> 4) & 0xF0u) | (insn & 0xFu) : in.ctx.r[insn & 15];
  }

  // STRH to plain RAM without a call; anything else in full
  static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    if constexpr (kKind == kLdStStrh)
      if (ram_transfer<kKind, kBits>(in, insn, offset(in, insn))) return at + 4;
    return full(in, insn, at);
  }

  [[gnu::noinline, gnu::flatten]] static u32 full(Interp<kCpu>& in, u32 insn, u32 at) {
    u32* r = in.ctx.r;
    int rn = (insn >> 16) & 15, rd = (insn >> 12) & 15;
    if ((kKind == kLdStLdrd || kKind == kLdStStrd) && rd == 15) in.undefined();
    in.ldst(kKind, rd, rn, r[rn], offset(in, insn), (kBits >> 6) & 1, (kBits >> 5) & 1, (kBits >> 3) & 1);
    // stores never transfer; a load does when it writes r15
    if (!kLoad && kKind != kLdStLdrd) return at + 4;
    int last = kKind == kLdStLdrd ? rd + 1 : rd;
    return (at + 4) | (last == 15 ? 1u : 0u);
  }
};

// LDM and STM. kBits: P, U, S, W, L.
template <int kCpu, u32 kBits>
struct Block {
  [[gnu::flatten]] static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    in.block(kBits & 1, (insn >> 16) & 15, insn & 0xFFFFu, kBits >> 3, (kBits >> 1) & 1, (kBits >> 2) & 1,
             false);
    return kBits & 1 ? after(in, at) : at + 4;
  }
};

// The other classes, one step each.
template <int kCpu, u32 kOp>
struct Other {
  [[gnu::flatten]] static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    using M = GuestMem<kCpu>;
    ArmContext& ctx = in.ctx;
    u32* r = ctx.r;
    switch (static_cast<ArmOp>(kOp)) {
      case ArmOp::kB:
        return in.template direct<false, false>(at + 8 + (sext24(insn) << 2), at);
      case ArmOp::kBl:
        r[14] = at + 4;
        return in.template direct<false, true>(at + 8 + (sext24(insn) << 2), at);
      case ArmOp::kBx:
        in.jump(arm_norm(r[insn & 15]), true);
        return (at + 4) | 1u;
      case ArmOp::kBlxReg: {
        u32 to = arm_norm(r[insn & 15]);
        r[14] = at + 4;
        in.call(to);
        return (at + 4) | 1u;
      }
      case ArmOp::kMul:
      case ArmOp::kMla: {
        u32 res = r[insn & 15] * r[(insn >> 8) & 15];
        if (insn & (1u << 21)) res += r[(insn >> 12) & 15];
        r[(insn >> 16) & 15] = res;
        if (insn & (1u << 20)) in.set_nz(res);
        return at + 4;
      }
      case ArmOp::kUmull:
      case ArmOp::kUmlal:
      case ArmOp::kSmull:
      case ArmOp::kSmlal: {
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
        return at + 4;
      }
      case ArmOp::kSwp: {
        u32 a = r[(insn >> 16) & 15], v = r[insn & 15], old;
        if (insn & (1u << 22)) {
          old = M::ld8(a);
          M::st8(a, v);
        } else {
          old = M::ldr32(a);
          M::st32(a & ~3u, v);
        }
        r[(insn >> 12) & 15] = old;
        return at + 4;
      }
      case ArmOp::kMrs:
        if ((insn & 0x000F0FFFu) != 0x000F0000u) in.undefined();
        r[(insn >> 12) & 15] = (insn & (1u << 22)) ? arm_get_spsr(ctx) : arm_cpsr(ctx);
        return at + 4;
      case ArmOp::kMsrReg:
        if (((insn >> 4) & 0xFFFu) != 0xF00u) in.undefined();
        in.msr(insn & (1u << 22), (insn >> 16) & 15, r[insn & 15]);
        in.left = true;
        return (at + 4) | 1u;
      case ArmOp::kMsrImm:
        if (((insn >> 12) & 15) != 15) in.undefined();
        in.msr(insn & (1u << 22), (insn >> 16) & 15, ror(insn & 0xFFu, (insn >> 7) & 0x1Eu));
        in.left = true;
        return (at + 4) | 1u;
      case ArmOp::kClz: {
        u32 m = r[insn & 15];
        r[(insn >> 12) & 15] = m ? static_cast<u32>(__builtin_clz(m)) : 32u;
        return at + 4;
      }
      case ArmOp::kQarith: {
        i64 m = static_cast<i32>(r[insn & 15]);
        i64 n = static_cast<i32>(r[(insn >> 16) & 15]);
        u32 op = (insn >> 21) & 3u;
        if (op & 2u) n = static_cast<i32>(saturate(2 * n, ctx.q));  // QDADD, QDSUB double first
        r[(insn >> 12) & 15] = saturate(op & 1u ? m - n : m + n, ctx.q);
        return at + 4;
      }
      case ArmOp::kSmlaXY: {
        u32 prod =
            static_cast<u32>(half(r[insn & 15], insn & 0x20u) * half(r[(insn >> 8) & 15], insn & 0x40u));
        r[(insn >> 16) & 15] = add_q(prod, r[(insn >> 12) & 15], ctx.q);
        return at + 4;
      }
      case ArmOp::kSmlawY:
      case ArmOp::kSmulwY: {
        i64 prod = static_cast<i64>(static_cast<i32>(r[insn & 15])) * half(r[(insn >> 8) & 15], insn & 0x40u);
        u32 res = static_cast<u32>(static_cast<u64>(prod) >> 16);
        if (!(insn & 0x20u)) res = add_q(res, r[(insn >> 12) & 15], ctx.q);
        r[(insn >> 16) & 15] = res;
        return at + 4;
      }
      case ArmOp::kSmlalXY: {
        int lo = (insn >> 12) & 15, hi = (insn >> 16) & 15;
        i64 prod = half(r[insn & 15], insn & 0x20u) * half(r[(insn >> 8) & 15], insn & 0x40u);
        u64 acc = ((static_cast<u64>(r[hi]) << 32) | r[lo]) + static_cast<u64>(prod);
        r[lo] = static_cast<u32>(acc);
        r[hi] = static_cast<u32>(acc >> 32);
        return at + 4;
      }
      case ArmOp::kSmulXY:
        r[(insn >> 16) & 15] =
            static_cast<u32>(half(r[insn & 15], insn & 0x20u) * half(r[(insn >> 8) & 15], insn & 0x40u));
        return at + 4;
      case ArmOp::kMrc:
      case ArmOp::kMcr: {
        if (((insn >> 8) & 15) != 15) in.undefined();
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
          arm_cp15_write(ctx, opc1, crn, crm, opc2, in.stored(rd));
        }
        in.left = true;
        return (at + 4) | 1u;
      }
      case ArmOp::kSwi:
        arm_swi(ctx, (insn >> 16) & 0xFFu, at + 4);
        in.left = true;
        return (at + 4) | 1u;
      default:
        in.undefined();
    }
  }
};

template <int kCpu, template <int, u32> class S, u32... kBits>
constexpr std::array<ArmStep<kCpu>, sizeof...(kBits)> steps_of(std::integer_sequence<u32, kBits...>) {
  return {{&S<kCpu, kBits>::run...}};
}
template <int kCpu, template <int, u32> class S, u32 kCount>
constexpr std::array<ArmStep<kCpu>, kCount> kSteps =
    steps_of<kCpu, S>(std::make_integer_sequence<u32, kCount>{});

// The step of a decode index.
template <int kCpu>
ArmStep<kCpu> step_for(unsigned i) {
  u32 op = static_cast<u32>(kDecode.arm[kCpu == 9 ? 0 : 1][i]);
  u32 fields = (i >> 4) & 0x1Fu;  // bits 24-20
  u32 type = (i >> 1) & 3u;       // bits 6-5
  if (op - static_cast<u32>(ArmOp::kDpImmShift) < 16)
    return kSteps<kCpu, DpImmShift, 128>[fields << 2 | type];
  if (op - static_cast<u32>(ArmOp::kDpRegShift) < 16)
    return kSteps<kCpu, DpRegShift, 128>[fields << 2 | type];
  if (op - static_cast<u32>(ArmOp::kDpImm) < 16) return kSteps<kCpu, DpImm, 32>[fields];
  switch (static_cast<ArmOp>(op)) {
    case ArmOp::kLdr:
    case ArmOp::kStr:
    case ArmOp::kLdrb:
    case ArmOp::kStrb: {
      bool reg = i & 0x200u;
      return kSteps<kCpu, Single, 256>[((i >> 4) & 0x3Fu) << 2 | (reg ? type : 0)];
    }
    case ArmOp::kLdrh:
    case ArmOp::kStrh:
    case ArmOp::kLdrsb:
    case ArmOp::kLdrsh:
    case ArmOp::kLdrd:
    case ArmOp::kStrd:
      return kSteps<kCpu, Halfword, 128>[fields << 2 | type];
    case ArmOp::kLdm:
    case ArmOp::kStm:
      return kSteps<kCpu, Block, 32>[fields];
    default:
      return kSteps<kCpu, Other, static_cast<u32>(ArmOp::kCount)>[op];
  }
}

template <int kCpu>
struct ArmSteps {
  ArmStep<kCpu> step[4096];
  ArmSteps() {
    for (unsigned i = 0; i < 4096; ++i) step[i] = step_for<kCpu>(i);
  }
};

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

template <int kCpu>
bool Interp<kCpu>::run_arm() {
  static ArmSteps<kCpu> const steps;
  u32* r = ctx.r;
  u32 at = pc;
  FetchWindow code;
  for (;;) {
    u32 insn = fetch<false>(code, at);
    u32 cond = insn >> 28;
    u32 next;
    if (cond == 14 || (cond != 15 && cond_ok(ctx, cond))) [[likely]] {
      r[15] = at + 8;
      next = steps.step[arm_op_index(insn)](*this, insn, at);
    } else if (cond != 15) {
      at += 4;
      continue;
    } else {
      arm_uncond(insn);
      next = (at + 4) | 1u;
    }
    if (next & 1u) [[unlikely]] {
      if (pending) {
        if (!finish()) return false;
        if (thumb) return true;
        next = pc;
      } else {
        next &= ~1u;
      }
      if (left) code = {}, left = false;
    }
    at = next;
  }
}

template bool Interp<9>::run_arm();
template bool Interp<7>::run_arm();
