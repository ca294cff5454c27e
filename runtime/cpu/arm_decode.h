// Instruction classes of the ARM and Thumb sets and the decode tables that
// map an encoding to its class. The tables are built from the encoding
// patterns in arm_decode.cpp; the interpreter executes by class, and a
// disassembler or fuzzer can classify encodings with the same tables.
#pragma once

#include "arm.h"

// ARM state. The class is found from bits 20-27 and 4-7 (conditions 0-14);
// condition 15 is the separate unconditional space.
// The data-processing classes are ranges of sixteen, one per operation
// (AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV,
// BIC, MVN in that order): the class of an encoding is the range's first
// value plus bits 21-24.
enum class ArmOp : u8 {
  kUndefined,
  kDpImmShift,                     // data processing, register shifted by an immediate
  kDpRegShift = kDpImmShift + 16,  // register shifted by a register
  kDpImm = kDpRegShift + 16,       // rotated immediate
  kMrs = kDpImm + 16,
  kMsrReg,
  kMsrImm,
  kBx,
  kBlxReg,
  kClz,
  kQarith,  // QADD, QSUB, QDADD, QDSUB
  kSmlaXY,
  kSmlawY,
  kSmulwY,
  kSmlalXY,
  kSmulXY,
  kMul,
  kMla,
  kUmull,
  kUmlal,
  kSmull,
  kSmlal,
  kSwp,
  kLdrh,
  kStrh,
  kLdrsb,
  kLdrsh,
  kLdrd,
  kStrd,
  kLdr,
  kStr,
  kLdrb,
  kStrb,
  kLdm,
  kStm,
  kB,
  kBl,
  kMrc,
  kMcr,
  kSwi,
  // condition 15
  kBlxImm,
  kPld,
  kCount
};

enum class ThumbOp : u8 {
  kUndefined,
  kLslImm,
  kLsrImm,
  kAsrImm,
  kAddReg,
  kSubReg,
  kAddImm3,
  kSubImm3,
  kMovImm,
  kCmpImm,
  kAddImm8,
  kSubImm8,
  kAluAnd,
  kAluEor,
  kAluLsl,
  kAluLsr,
  kAluAsr,
  kAluAdc,
  kAluSbc,
  kAluRor,
  kAluTst,
  kAluNeg,
  kAluCmp,
  kAluCmn,
  kAluOrr,
  kAluMul,
  kAluBic,
  kAluMvn,
  kHiAdd,
  kHiCmp,
  kHiMov,
  kBx,
  kBlxReg,
  kLdrPc,
  kStrReg,
  kStrhReg,
  kStrbReg,
  kLdrsbReg,
  kLdrReg,
  kLdrhReg,
  kLdrbReg,
  kLdrshReg,
  kStrImm,
  kLdrImm,
  kStrbImm,
  kLdrbImm,
  kStrhImm,
  kLdrhImm,
  kStrSp,
  kLdrSp,
  kAddPc,
  kAddSp,
  kSpAdjust,
  kPush,
  kPop,
  kStmia,
  kLdmia,
  kBCond,
  kSwi,
  kB,
  kBlxSuffix,
  kBlPrefix,
  kBlSuffix,
  kCount
};

// Decode tables per CPU: index 0 the ARM9 (ARMv5TE), 1 the ARM7 (ARMv4T).
// Classes the CPU lacks are kUndefined in its table. Fine checks that the
// classes leave open (should-be-one fields, coprocessor numbers) are made
// when the instruction executes.
struct DecodeTables {
  ArmOp arm[2][4096];
  ThumbOp thumb[2][1024];
};
extern DecodeTables const kDecode;

inline unsigned arm_op_index(u32 insn) { return ((insn >> 16) & 0xFF0u) | ((insn >> 4) & 0xFu); }

// Class of an ARM instruction of any condition.
ArmOp arm_decode(u32 insn, int cpu);
inline ThumbOp thumb_decode(u16 insn, int cpu) { return kDecode.thumb[cpu == 9 ? 0 : 1][insn >> 6]; }

char const* arm_op_name(ArmOp op);
char const* thumb_op_name(ThumbOp op);
