// The interpreter's Thumb-state decoder (both CPUs; the ARM9 adds BLX).
// Each class of the decode table has a step function of its own; a step
// returns the address of the next instruction, with bit 0 set when the run
// loop must look at `pending` and `left`.
#include <array>
#include <utility>

#include "interp.h"

namespace {

// Runs Thumb code through a table: run_thumb fetches a halfword, picks a step by its top ten bits
// and goes on at the address the step returns. ThumbSteps fills the table once per CPU, taking a
// Step instance by class or, for conditional branches, a BCond instance by condition. Steps with a
// RAM route try that first and fall back to the full one. Instruction addresses are even, which
// leaves bit 0 of the returned address free as the signal that the loop must settle a jump or drop
// its fetch window before the next fetch.
inline u32 sext(u32 v, int bits) {
  int s = 32 - bits;
  return static_cast<u32>(static_cast<i32>(v << s) >> s);
}

template <int kCpu>
using ThumbStep = u32 (*)(Interp<kCpu>& in, u32 insn, u32 at);

// The loads and stores that Interp::ldst_ram takes, by class (-1: none).
constexpr int ram_kind(ThumbOp op) {
  switch (op) {
    case ThumbOp::kStrReg:
    case ThumbOp::kStrImm:
    case ThumbOp::kStrSp:
      return kLdStStr;
    case ThumbOp::kLdrReg:
    case ThumbOp::kLdrImm:
    case ThumbOp::kLdrSp:
      return kLdStLdr;
    case ThumbOp::kStrbReg:
    case ThumbOp::kStrbImm:
      return kLdStStrb;
    case ThumbOp::kLdrbReg:
    case ThumbOp::kLdrbImm:
      return kLdStLdrb;
    case ThumbOp::kStrhReg:
    case ThumbOp::kStrhImm:
      return kLdStStrh;
    // LDRH, LDRSB and LDRSH end up here as well, although Interp::ldst has kinds for them, so
    // these loads go straight to run.
    default:
      return -1;
  }
}

// kOp is a template argument, so the switches in ram and run select their case at compile time and
// nothing tests the class again while guest code runs.
template <int kCpu, u32 kOp>
struct Step {
  static constexpr ThumbOp kClass = static_cast<ThumbOp>(kOp);

  // The step: a load or store to plain RAM without a call, anything else
  // in full.
  static constexpr ThumbStep<kCpu> entry() {
    if constexpr (ram_kind(kClass) >= 0)
      return &ram;
    else
      return &run;
  }

  // Works out registers and offset exactly as the matching case of run does; a change to one
  // decoding must be made in the other too.
  static u32 ram(Interp<kCpu>& in, u32 insn, u32 at) {
    constexpr int kKind = ram_kind(kClass);
    u32* r = in.ctx.r;
    int rd = insn & 7, rn = (insn >> 3) & 7;
    u32 offset;
    switch (kClass) {
      case ThumbOp::kStrImm:
      case ThumbOp::kLdrImm:
        offset = ((insn >> 6) & 31u) * 4;
        break;
      case ThumbOp::kStrbImm:
      case ThumbOp::kLdrbImm:
        offset = (insn >> 6) & 31u;
        break;
      case ThumbOp::kStrhImm:
        offset = ((insn >> 6) & 31u) * 2;
        break;
      case ThumbOp::kStrSp:
      case ThumbOp::kLdrSp:
        rd = (insn >> 8) & 7;
        rn = 13;
        offset = (insn & 0xFFu) * 4;
        break;
      // The register-offset forms: the offset register is in bits 8-6, and rd and rn keep the
      // fields read above.
      default:
        offset = r[(insn >> 6) & 7];
        break;
    }
    // On false, run decodes the instruction again and performs the whole transfer, so ldst_ram may
    // refuse only before it has changed anything.
    if (in.template ldst_ram<kKind>(rd, rn, r[rn], offset, true, true, false)) return at + 2;
    return run(in, insn, at);
  }

  // The first argument of in.dp is the ARM data-processing opcode (0x4 ADD, 0x2 SUB, 0xD MOV, 0xA
  // CMP), so Thumb arithmetic shares the ARM flag rules. Cases that break continue at the next
  // halfword; those that may change the flow return by themselves.
  [[gnu::noinline, gnu::flatten]] static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    using M = GuestMem<kCpu>;
    ArmContext& ctx = in.ctx;
    u32* r = ctx.r;
    u32 rd = insn & 7u, rs = (insn >> 3) & 7u;
    switch (static_cast<ThumbOp>(kOp)) {
      case ThumbOp::kLslImm:
      case ThumbOp::kLsrImm:
      case ThumbOp::kAsrImm: {
        // the class is instruction bits 15-11, the shift type
        constexpr u32 kType = kOp - static_cast<u32>(ThumbOp::kLslImm);
        // Relies on the LSL, LSR and ASR classes being consecutive in ThumbOp. An LSR with amount
        // field 0 arrives as type 1, n 0 and so shifts by 32: the result is 0 and C takes bit 31.
        Shifted s = shift_by_imm(r[rs], kType, (insn >> 6) & 31u, ctx.c);
        r[rd] = s.value;
        in.set_nz(s.value);
        ctx.c = s.carry;
        break;
      }
      case ThumbOp::kAddReg:
        in.dp(0x4, true, rd, r[rs], r[(insn >> 6) & 7], ctx.c);
        break;
      case ThumbOp::kSubReg:
        in.dp(0x2, true, rd, r[rs], r[(insn >> 6) & 7], ctx.c);
        break;
      case ThumbOp::kAddImm3:
        in.dp(0x4, true, rd, r[rs], (insn >> 6) & 7u, ctx.c);
        break;
      case ThumbOp::kSubImm3:
        in.dp(0x2, true, rd, r[rs], (insn >> 6) & 7u, ctx.c);
        break;
      case ThumbOp::kMovImm:
        // MOV has no first operand, hence the 0; the current C goes in as the shifter carry
        // because an 8-bit immediate is not shifted.
        in.dp(0xD, true, (insn >> 8) & 7, 0, insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kCmpImm:
        in.dp(0xA, true, 0, r[(insn >> 8) & 7], insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kAddImm8:
        in.dp(0x4, true, (insn >> 8) & 7, r[(insn >> 8) & 7], insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kSubImm8:
        in.dp(0x2, true, (insn >> 8) & 7, r[(insn >> 8) & 7], insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kAluAnd:
        in.dp(0x0, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluEor:
        in.dp(0x1, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluLsl:
      case ThumbOp::kAluLsr:
      case ThumbOp::kAluAsr:
      case ThumbOp::kAluRor: {
        constexpr ThumbOp kOpc = static_cast<ThumbOp>(kOp);
        constexpr u32 kType = kOpc == ThumbOp::kAluLsl   ? 0u
                              : kOpc == ThumbOp::kAluLsr ? 1u
                              : kOpc == ThumbOp::kAluAsr ? 2u
                                                         : 3u;
        // Just the low byte of the register counts: 0x100 gives 0 and keeps value and C, while
        // 0x120 gives 32, for which LSL yields 0 with the old bit 0 in C.
        Shifted s = shift_by_reg(r[rd], kType, r[rs] & 0xFFu, ctx.c);
        r[rd] = s.value;
        in.set_nz(s.value);
        ctx.c = s.carry;
        break;
      }
      case ThumbOp::kAluAdc:
        in.dp(0x5, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluSbc:
        in.dp(0x6, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluTst:
        in.dp(0x8, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluNeg:
        // NEG is the ARM RSB with an immediate 0: the source is the first operand and is
        // subtracted from 0.
        in.dp(0x3, true, rd, r[rs], 0, ctx.c);
        break;
      case ThumbOp::kAluCmp:
        in.dp(0xA, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluCmn:
        in.dp(0xB, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluOrr:
        in.dp(0xC, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluMul:
        // The product wraps to 32 bits; N and Z follow it, while C and V stay as they were.
        r[rd] *= r[rs];
        in.set_nz(r[rd]);
        break;
      case ThumbOp::kAluBic:
        in.dp(0xE, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluMvn:
        in.dp(0xF, true, rd, 0, r[rs], ctx.c);
        break;
      case ThumbOp::kHiAdd:
      case ThumbOp::kHiCmp:
      case ThumbOp::kHiMov: {
        // Bit 7 of the instruction is the top bit of the destination number. 0x4687 has rd 7 and
        // bit 7 set, so d is 15 and m is 0: MOV r15, r0.
        u32 d = rd | ((insn >> 4) & 8u), m = (insn >> 3) & 15u;
        // Either operand may be r15, which reads as the instruction's address plus 4, so it must
        // be stored before the operands are read.
        r[15] = at + 4;
        if (static_cast<ThumbOp>(kOp) == ThumbOp::kHiCmp) {
          in.dp(0xA, true, 0, r[d], r[m], ctx.c);
          break;
        }
        u32 res = static_cast<ThumbOp>(kOp) == ThumbOp::kHiAdd ? r[d] + r[m] : r[m];
        if (d == 15) {
          in.jump(res | 1u, true);  // stays in Thumb state
          // Bit 0 here only wakes the loop: with a jump pending, the loop continues from pc and
          // not from this address.
          return (at + 2) | 1u;
        }
        r[d] = res;
        break;
      }
      case ThumbOp::kBx:
        r[15] = at + 4;
        in.jump(arm_norm(r[(insn >> 3) & 15]), true);
        return (at + 2) | 1u;
      case ThumbOp::kBlxReg: {
        r[15] = at + 4;
        // The target is read before r14 takes the return address; otherwise BLX r14 would jump to
        // its own return address.
        u32 to = arm_norm(r[(insn >> 3) & 15]);
        r[14] = (at + 2) | 1u;
        in.call(to);
        return (at + 2) | 1u;
      }
      case ThumbOp::kLdrPc:
        // The base is rounded down to a word: at 0x02000002 it is 0x02000006 & ~3 = 0x02000004, to
        // which the offset in words is added.
        r[(insn >> 8) & 7] = M::ld32(((at + 4) & ~3u) + (insn & 0xFFu) * 4);
        break;
      case ThumbOp::kStrReg:
        in.ldst(kLdStStr, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kStrhReg:
        in.ldst(kLdStStrh, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kStrbReg:
        in.ldst(kLdStStrb, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrsbReg:
        in.ldst(kLdStLdrsb, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrReg:
        in.ldst(kLdStLdr, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrhReg:
        in.ldst(kLdStLdrh, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrbReg:
        in.ldst(kLdStLdrb, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrshReg:
        in.ldst(kLdStLdrsh, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kStrImm:
        in.ldst(kLdStStr, rd, rs, r[rs], ((insn >> 6) & 31u) * 4, true, true, false);
        break;
      case ThumbOp::kLdrImm:
        in.ldst(kLdStLdr, rd, rs, r[rs], ((insn >> 6) & 31u) * 4, true, true, false);
        break;
      case ThumbOp::kStrbImm:
        in.ldst(kLdStStrb, rd, rs, r[rs], (insn >> 6) & 31u, true, true, false);
        break;
      case ThumbOp::kLdrbImm:
        in.ldst(kLdStLdrb, rd, rs, r[rs], (insn >> 6) & 31u, true, true, false);
        break;
      case ThumbOp::kStrhImm:
        in.ldst(kLdStStrh, rd, rs, r[rs], ((insn >> 6) & 31u) * 2, true, true, false);
        break;
      case ThumbOp::kLdrhImm:
        in.ldst(kLdStLdrh, rd, rs, r[rs], ((insn >> 6) & 31u) * 2, true, true, false);
        break;
      case ThumbOp::kStrSp:
        in.ldst(kLdStStr, (insn >> 8) & 7, 13, r[13], (insn & 0xFFu) * 4, true, true, false);
        break;
      case ThumbOp::kLdrSp:
        in.ldst(kLdStLdr, (insn >> 8) & 7, 13, r[13], (insn & 0xFFu) * 4, true, true, false);
        break;
      case ThumbOp::kAddPc:
        r[(insn >> 8) & 7] = ((at + 4) & ~3u) + (insn & 0xFFu) * 4;
        break;
      case ThumbOp::kAddSp:
        r[(insn >> 8) & 7] = r[13] + (insn & 0xFFu) * 4;
        break;
      // Bit 7 is the sign and the low seven bits count words: 0xB082 lowers r13 by 8.
      case ThumbOp::kSpAdjust:
        if (insn & 0x80u)
          r[13] -= (insn & 0x7Fu) * 4;
        else
          r[13] += (insn & 0x7Fu) * 4;
        break;
      case ThumbOp::kPush:
        // Bit 8 asks for r14, so it moves up to bit 14 of the register list: 0xB510 becomes
        // 0x4010, r4 and r14.
        in.block(false, 13, (insn & 0xFFu) | ((insn & 0x100u) << 6), 2, true, false, true);
        break;
      case ThumbOp::kPop:
        // Here bit 8 stands for r15 and moves to bit 15, so 0xBD10 gives 0x8010. The loop is
        // signalled only if the transfer left something pending.
        in.block(true, 13, (insn & 0xFFu) | ((insn & 0x100u) << 7), 1, true, false, true);
        return (at + 2) | (in.pending != 0 ? 1u : 0u);
      case ThumbOp::kStmia:
        in.block(false, (insn >> 8) & 7, insn & 0xFFu, 1, true, false, true);
        break;
      case ThumbOp::kLdmia:
        // an empty list loads r15 on the ARM7
        in.block(true, (insn >> 8) & 7, insn & 0xFFu, 1, true, false, true);
        return (at + 2) | (in.pending != 0 ? 1u : 0u);
      case ThumbOp::kSwi:
        arm_swi(ctx, insn & 0xFFu, (at + 2) | 1u);
        // The SWI may have changed what backs the code, so the window must go. The flag is seen
        // only because the returned address has bit 0 set.
        in.left = true;
        return (at + 2) | 1u;
      case ThumbOp::kB:
        // The 11-bit offset counts halfwords from at + 4: 0xE7FE holds -2, so -4 bytes, a branch
        // to itself. Bit 0 marks the target as Thumb.
        return in.template direct<true, false>((at + 4 + (sext(insn & 0x7FFu, 11) << 1)) | 1u, at);
      case ThumbOp::kBlPrefix: {
        u32 high = sext(insn & 0x7FFu, 11) << 12;
        u32 next = in.ld16(at + 2);
        bool bl = (next & 0xF800u) == 0xF800u;
        // An odd suffix fails this test and is left to its own step, which treats it as undefined.
        bool blx = kCpu == 9 && (next & 0xF801u) == 0xE800u;
        if (bl || blx) {
          // the usual pair runs as one call
          u32 to = at + 4 + high + ((next & 0x7FFu) << 1);
          // The return address lies past both halfwords. With 0xF000 0xF802 at 0x02000000 the
          // target is 0x02000008 and r14 becomes 0x02000005.
          r[14] = (at + 4) | 1u;
          if (bl) return in.template direct<true, true>(to | 1u, at);
          in.call(to & ~3u);
          return (at + 2) | 1u;
        }
        // With no suffix following, r14 carries the upper part of the target until a suffix step
        // adds the lower part.
        r[14] = at + 4 + high;
        break;
      }
      case ThumbOp::kBlSuffix: {
        // r14 is both input and output: the target must be formed before the return address
        // replaces it.
        u32 to = r[14] + ((insn & 0x7FFu) << 1);
        r[14] = (at + 2) | 1u;
        return in.template direct<true, true>(to | 1u, at);
      }
      case ThumbOp::kBlxSuffix: {
        if (insn & 1u) in.undefined();
        u32 to = (r[14] + ((insn & 0x7FFu) << 1)) & ~3u;
        r[14] = (at + 2) | 1u;
        in.call(to);
        return (at + 2) | 1u;
      }
      // Conditional branches have no case above because ThumbSteps sends them to BCond.
      default:
        in.undefined();
    }
    return at + 2;
  }
};

// B<cond>, one step per condition (instruction bits 11-8).
template <int kCpu, u32 kCond>
struct BCond {
  // The 8-bit offset counts halfwords from at + 4, so a taken 0xD0FE branches to itself.
  static u32 run(Interp<kCpu>& in, u32 insn, u32 at) {
    if (!cond_passes<kCond>(in.ctx)) return at + 2;
    return in.template direct<true, false>((at + 4 + (sext(insn & 0xFFu, 8) << 1)) | 1u, at);
  }
};

template <int kCpu, u32... kConds>
constexpr std::array<ThumbStep<kCpu>, sizeof...(kConds)> bcond_steps(std::integer_sequence<u32, kConds...>) {
  return {{&BCond<kCpu, kConds>::run...}};
}

// The position in the array is the numeric value of the ThumbOp, so the sequence has to run from 0
// without gaps.
template <int kCpu, u32... kOps>
constexpr std::array<ThumbStep<kCpu>, sizeof...(kOps)> steps_of(std::integer_sequence<u32, kOps...>) {
  return {{Step<kCpu, kOps>::entry()...}};
}

template <int kCpu>
struct ThumbSteps {
  ThumbStep<kCpu> step[1024];
  ThumbSteps() {
    constexpr auto kByClass =
        steps_of<kCpu>(std::make_integer_sequence<u32, static_cast<u32>(ThumbOp::kCount)>{});
    constexpr auto kByCond = bcond_steps<kCpu>(std::make_integer_sequence<u32, 16>{});
    for (unsigned i = 0; i < 1024; ++i) {
      ThumbOp op = kDecode.thumb[kCpu == 9 ? 0 : 1][i];
      // i is the instruction shifted right by 6, so the condition sits in its bits 5-2: 0xD1FE
      // gives i = 0x347 and condition 1.
      step[i] = op == ThumbOp::kBCond ? kByCond[(i >> 2) & 15] : kByClass[static_cast<u32>(op)];
    }
  }
};

}  // namespace

// Returns false when finish ends the run, and true when a jump has left Thumb state, with pc
// holding where to go on.
template <int kCpu>
bool Interp<kCpu>::run_thumb() {
  static ThumbSteps<kCpu> const steps;
  u32 at = pc;
  // Starts empty and holds no address, so the first fetch cannot use a page from an earlier run.
  FetchWindow code;
  for (;;) {
    u32 insn = fetch<true>(code, at);
    u32 next = steps.step[insn >> 6](*this, insn, at);
    if (next & 1u) [[unlikely]] {
      if (pending) {
        if (!finish()) return false;
        if (!thumb) return true;
        next = pc;
      } else {
        // Nothing is pending, as after a plain SWI: the step's address is good once the signal bit
        // is removed.
        next &= ~1u;
      }
      if (left) code = {}, left = false;
    }
    at = next;
  }
}

// The template's body is visible in this source only, so both CPUs are instantiated here for
// callers elsewhere to link against.
template bool Interp<9>::run_thumb();
template bool Interp<7>::run_thumb();
