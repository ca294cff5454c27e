// The interpreter's Thumb-state decoder (both CPUs; the ARM9 adds BLX).
#include "interp.h"

namespace {

inline u32 sext(u32 v, int bits) {
  int s = 32 - bits;
  return static_cast<u32>(static_cast<i32>(v << s) >> s);
}

}  // namespace

template <int kCpu>
bool Interp<kCpu>::run_thumb() {
  u32* r = ctx.r;
  u32 at = pc;
  FetchWindow code;
  for (;;) {
    u32 insn = fetch<true>(code, at);
    u32 rd = insn & 7u, rs = (insn >> 3) & 7u;
    switch (kDecode.thumb[kCpu == 9 ? 0 : 1][insn >> 6]) {
      case ThumbOp::kLslImm:
      case ThumbOp::kLsrImm:
      case ThumbOp::kAsrImm: {
        Shifted s = shift_by_imm(r[rs], insn >> 11, (insn >> 6) & 31u, ctx.c);
        r[rd] = s.value;
        set_nz(s.value);
        ctx.c = s.carry;
        break;
      }
      case ThumbOp::kAddReg:
        dp(0x4, true, rd, r[rs], r[(insn >> 6) & 7], ctx.c);
        break;
      case ThumbOp::kSubReg:
        dp(0x2, true, rd, r[rs], r[(insn >> 6) & 7], ctx.c);
        break;
      case ThumbOp::kAddImm3:
        dp(0x4, true, rd, r[rs], (insn >> 6) & 7u, ctx.c);
        break;
      case ThumbOp::kSubImm3:
        dp(0x2, true, rd, r[rs], (insn >> 6) & 7u, ctx.c);
        break;
      case ThumbOp::kMovImm:
        dp(0xD, true, (insn >> 8) & 7, 0, insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kCmpImm:
        dp(0xA, true, 0, r[(insn >> 8) & 7], insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kAddImm8:
        dp(0x4, true, (insn >> 8) & 7, r[(insn >> 8) & 7], insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kSubImm8:
        dp(0x2, true, (insn >> 8) & 7, r[(insn >> 8) & 7], insn & 0xFFu, ctx.c);
        break;
      case ThumbOp::kAluAnd:
        dp(0x0, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluEor:
        dp(0x1, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluLsl:
      case ThumbOp::kAluLsr:
      case ThumbOp::kAluAsr:
      case ThumbOp::kAluRor: {
        u32 op = (insn >> 6) & 15u;  // 2 LSL, 3 LSR, 4 ASR, 7 ROR
        u32 type = op == 2 ? 0u : op == 3 ? 1u : op == 4 ? 2u : 3u;
        Shifted s = shift_by_reg(r[rd], type, r[rs] & 0xFFu, ctx.c);
        r[rd] = s.value;
        set_nz(s.value);
        ctx.c = s.carry;
        break;
      }
      case ThumbOp::kAluAdc:
        dp(0x5, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluSbc:
        dp(0x6, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluTst:
        dp(0x8, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluNeg:
        dp(0x3, true, rd, r[rs], 0, ctx.c);
        break;
      case ThumbOp::kAluCmp:
        dp(0xA, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluCmn:
        dp(0xB, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluOrr:
        dp(0xC, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluMul:
        r[rd] *= r[rs];
        set_nz(r[rd]);
        break;
      case ThumbOp::kAluBic:
        dp(0xE, true, rd, r[rd], r[rs], ctx.c);
        break;
      case ThumbOp::kAluMvn:
        dp(0xF, true, rd, 0, r[rs], ctx.c);
        break;
      case ThumbOp::kHiAdd:
      case ThumbOp::kHiCmp:
      case ThumbOp::kHiMov: {
        u32 d = rd | ((insn >> 4) & 8u), m = (insn >> 3) & 15u;
        r[15] = at + 4;
        ThumbOp op = kDecode.thumb[kCpu == 9 ? 0 : 1][insn >> 6];
        if (op == ThumbOp::kHiCmp) {
          dp(0xA, true, 0, r[d], r[m], ctx.c);
          break;
        }
        u32 res = op == ThumbOp::kHiAdd ? r[d] + r[m] : r[m];
        if (d == 15)
          jump(res | 1u, true);  // stays in Thumb state
        else
          r[d] = res;
        break;
      }
      case ThumbOp::kBx:
        r[15] = at + 4;
        jump(arm_norm(r[(insn >> 3) & 15]), true);
        break;
      case ThumbOp::kBlxReg: {
        r[15] = at + 4;
        u32 to = arm_norm(r[(insn >> 3) & 15]);
        r[14] = (at + 2) | 1u;
        call(to);
        break;
      }
      case ThumbOp::kLdrPc:
        r[(insn >> 8) & 7] = M::ld32(((at + 4) & ~3u) + (insn & 0xFFu) * 4);
        break;
      case ThumbOp::kStrReg:
        ldst(kLdStStr, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kStrhReg:
        ldst(kLdStStrh, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kStrbReg:
        ldst(kLdStStrb, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrsbReg:
        ldst(kLdStLdrsb, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrReg:
        ldst(kLdStLdr, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrhReg:
        ldst(kLdStLdrh, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrbReg:
        ldst(kLdStLdrb, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kLdrshReg:
        ldst(kLdStLdrsh, rd, rs, r[rs], r[(insn >> 6) & 7], true, true, false);
        break;
      case ThumbOp::kStrImm:
        ldst(kLdStStr, rd, rs, r[rs], ((insn >> 6) & 31u) * 4, true, true, false);
        break;
      case ThumbOp::kLdrImm:
        ldst(kLdStLdr, rd, rs, r[rs], ((insn >> 6) & 31u) * 4, true, true, false);
        break;
      case ThumbOp::kStrbImm:
        ldst(kLdStStrb, rd, rs, r[rs], (insn >> 6) & 31u, true, true, false);
        break;
      case ThumbOp::kLdrbImm:
        ldst(kLdStLdrb, rd, rs, r[rs], (insn >> 6) & 31u, true, true, false);
        break;
      case ThumbOp::kStrhImm:
        ldst(kLdStStrh, rd, rs, r[rs], ((insn >> 6) & 31u) * 2, true, true, false);
        break;
      case ThumbOp::kLdrhImm:
        ldst(kLdStLdrh, rd, rs, r[rs], ((insn >> 6) & 31u) * 2, true, true, false);
        break;
      case ThumbOp::kStrSp:
        ldst(kLdStStr, (insn >> 8) & 7, 13, r[13], (insn & 0xFFu) * 4, true, true, false);
        break;
      case ThumbOp::kLdrSp:
        ldst(kLdStLdr, (insn >> 8) & 7, 13, r[13], (insn & 0xFFu) * 4, true, true, false);
        break;
      case ThumbOp::kAddPc:
        r[(insn >> 8) & 7] = ((at + 4) & ~3u) + (insn & 0xFFu) * 4;
        break;
      case ThumbOp::kAddSp:
        r[(insn >> 8) & 7] = r[13] + (insn & 0xFFu) * 4;
        break;
      case ThumbOp::kSpAdjust:
        if (insn & 0x80u)
          r[13] -= (insn & 0x7Fu) * 4;
        else
          r[13] += (insn & 0x7Fu) * 4;
        break;
      case ThumbOp::kPush:
        block(false, 13, (insn & 0xFFu) | ((insn & 0x100u) << 6), 2, true, false, true);
        break;
      case ThumbOp::kPop:
        block(true, 13, (insn & 0xFFu) | ((insn & 0x100u) << 7), 1, true, false, true);
        break;
      case ThumbOp::kStmia:
        block(false, (insn >> 8) & 7, insn & 0xFFu, 1, true, false, true);
        break;
      case ThumbOp::kLdmia:
        block(true, (insn >> 8) & 7, insn & 0xFFu, 1, true, false, true);
        break;
      case ThumbOp::kBCond:
        if (cond_ok(ctx, (insn >> 8) & 15u)) jump((at + 4 + (sext(insn & 0xFFu, 8) << 1)) | 1u, false);
        break;
      case ThumbOp::kSwi:
        arm_swi(ctx, insn & 0xFFu, (at + 2) | 1u);
        code = {};
        break;
      case ThumbOp::kB:
        jump((at + 4 + (sext(insn & 0x7FFu, 11) << 1)) | 1u, false);
        break;
      case ThumbOp::kBlPrefix: {
        u32 high = sext(insn & 0x7FFu, 11) << 12;
        u32 next = ld16(at + 2);
        bool bl = (next & 0xF800u) == 0xF800u;
        bool blx = kCpu == 9 && (next & 0xF801u) == 0xE800u;
        if (bl || blx) {
          // the usual pair runs as one call
          u32 to = at + 4 + high + ((next & 0x7FFu) << 1);
          r[14] = (at + 4) | 1u;
          call(bl ? to | 1u : to & ~3u);
        } else {
          r[14] = at + 4 + high;
        }
        break;
      }
      case ThumbOp::kBlSuffix: {
        u32 to = r[14] + ((insn & 0x7FFu) << 1);
        r[14] = (at + 2) | 1u;
        call(to | 1u);
        break;
      }
      case ThumbOp::kBlxSuffix: {
        if (insn & 1u) undefined();
        u32 to = (r[14] + ((insn & 0x7FFu) << 1)) & ~3u;
        r[14] = (at + 2) | 1u;
        call(to);
        break;
      }
      default:
        undefined();
    }
    if (pending) {
      if (!finish()) return false;
      if (!thumb) return true;
      at = pc;
      if (left) code = {}, left = false;
      continue;
    }
    at += 2;
  }
}

template bool Interp<9>::run_thumb();
template bool Interp<7>::run_thumb();
