// The decode tables: classes of sample encodings (as a disassembler would
// name them), and the ARM7's tables equal to the ARM9's except for the
// ARMv5TE classes, which are undefined there.
#include <gtest/gtest.h>

#include <set>

#include "cpu/arm_decode.h"

namespace {

TEST(InterpDecode, ClassesOfSampleEncodings) {
  struct Sample {
    u32 insn;
    char const* arm9;
    char const* arm7;
  };
  Sample const samples[] = {
      {0xE0910002, "add", "add"},              // adds r0, r1, r2
      {0xE1B00231, "mov", "mov"},              // movs r0, r1, lsr r2
      {0xE3110102, "tst", "tst"},              // tst r1, #0x80000000
      {0xE1510002, "cmp", "cmp"},              // cmp r1, r2
      {0xE12FFF1E, "bx", "bx"},                // bx lr
      {0xE0000291, "mul", "mul"},              // mul r0, r1, r2
      {0xE0C10392, "smull", "smull"},          // smull r0, r1, r2, r3
      {0xE1020091, "swp", "swp"},              // swp r0, r1, [r2]
      {0xE1D100B2, "ldrh", "ldrh"},            // ldrh r0, [r1, #2]
      {0xE1C120D0, "ldrd", "undefined"},       // ldrd r2, [r1]
      {0xE10F0000, "mrs", "mrs"},              // mrs r0, cpsr
      {0xE321F0DF, "msr-imm", "msr-imm"},      // msr cpsr_c, #0xDF
      {0xE16F0F11, "clz", "undefined"},        // clz r0, r1
      {0xE1420051, "qarith", "undefined"},     // qdadd r0, r1, r2
      {0xE1600281, "smulxy", "undefined"},     // smulbb r0, r1, r2
      {0xE5910000, "ldr", "ldr"},              // ldr r0, [r1]
      {0xE7F000F0, "undefined", "undefined"},  // media space
      {0xE8BD8010, "ldm", "ldm"},              // pop {r4, pc}
      {0xEBFFFFFE, "bl", "bl"},                // bl .
      {0xEE100F10, "mrc", "mrc"},              // mrc p15, 0, r0, c0, c0, 0
      {0xEF0E0000, "swi", "swi"},              // swi 0x0E0000
      {0xFA000000, "blx-imm", "undefined"},    // blx
      {0xF5D1F000, "pld", "undefined"},        // pld [r1]
      {0xEE000000, "undefined", "undefined"},  // cdp
  };
  for (Sample const& s : samples) {
    EXPECT_STREQ(arm_op_name(arm_decode(s.insn, 9)), s.arm9) << std::hex << s.insn;
    EXPECT_STREQ(arm_op_name(arm_decode(s.insn, 7)), s.arm7) << std::hex << s.insn;
  }
  struct ThumbSample {
    u16 insn;
    char const* arm9;
    char const* arm7;
  };
  ThumbSample const thumb[] = {
      {0x0008, "lsl-imm", "lsl-imm"},
      {0x1888, "add-reg", "add-reg"},
      {0x4240, "neg", "neg"},
      {0x4770, "bx", "bx"},
      {0x4788, "blx-reg", "undefined"},
      {0x4A01, "ldr-pc", "ldr-pc"},
      {0xB500, "push", "push"},
      {0xBE00, "undefined", "undefined"},
      {0xDE00, "undefined", "undefined"},
      {0xDF0E, "swi", "swi"},
      {0xD1FD, "b-cond", "b-cond"},
      {0xE800, "blx-suffix", "undefined"},
      {0xF000, "bl-prefix", "bl-prefix"},
      {0xF800, "bl-suffix", "bl-suffix"},
  };
  for (ThumbSample const& s : thumb) {
    EXPECT_STREQ(thumb_op_name(thumb_decode(s.insn, 9)), s.arm9) << std::hex << s.insn;
    EXPECT_STREQ(thumb_op_name(thumb_decode(s.insn, 7)), s.arm7) << std::hex << s.insn;
  }
}

TEST(InterpDecode, TheArm7LacksOnlyTheArmv5teClasses) {
  std::set<ArmOp> const v5 = {ArmOp::kLdrd,    ArmOp::kStrd,   ArmOp::kClz,    ArmOp::kBlxReg,
                              ArmOp::kQarith,  ArmOp::kSmlaXY, ArmOp::kSmlawY, ArmOp::kSmulwY,
                              ArmOp::kSmlalXY, ArmOp::kSmulXY};
  for (unsigned i = 0; i < 4096; ++i) {
    ArmOp a9 = kDecode.arm[0][i], a7 = kDecode.arm[1][i];
    if (a7 == a9) continue;
    EXPECT_EQ(a7, ArmOp::kUndefined) << i;
    EXPECT_TRUE(v5.count(a9)) << i << " " << arm_op_name(a9);
  }
  for (unsigned i = 0; i < 1024; ++i) {
    ThumbOp t9 = kDecode.thumb[0][i], t7 = kDecode.thumb[1][i];
    if (t7 == t9) continue;
    EXPECT_EQ(t7, ThumbOp::kUndefined) << i;
    EXPECT_TRUE(t9 == ThumbOp::kBlxReg || t9 == ThumbOp::kBlxSuffix) << i << " " << thumb_op_name(t9);
  }
}

}  // namespace
