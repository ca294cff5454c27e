// Processor modes: banking of r8-r14, SPSRs, exception-return CPSR restore
// and the user-bank view.
#include <gtest/gtest.h>

#include "cpu/arm.h"

namespace {

constexpr u32 kModes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F};

// Fills every register of the current mode with values tagged by mode.
void tag(ArmContext& c, u32 mode) {
  for (int r = 8; r <= 14; ++r) c.r[r] = mode << 8 | static_cast<u32>(r);
}

TEST(Modes, BankedRegistersSurviveEveryRoundTrip) {
  for (u32 a : kModes)
    for (u32 b : kModes) {
      ArmContext c{};
      c.mode = 0x1F;
      // give every mode its own r8-r14 first
      for (u32 m : kModes) {
        arm_set_mode(c, m);
        tag(c, m);
      }
      arm_set_mode(c, a);
      tag(c, a);
      arm_set_mode(c, b);
      arm_set_mode(c, a);
      for (int r = 8; r <= 14; ++r) {
        // user and system share a bank; r8-r12 are shared by all but FIQ
        u32 owner = a;
        EXPECT_EQ(c.r[r], owner << 8 | static_cast<u32>(r)) << std::hex << a << "->" << b << " r" << r;
      }
    }
}

TEST(Modes, FiqBanksR8ToR12AndOthersShareThem) {
  ArmContext c{};
  c.mode = 0x13;
  for (int r = 0; r < 15; ++r) c.r[r] = 0x100 + static_cast<u32>(r);
  arm_set_mode(c, 0x11);
  c.r[8] = 0xF8;
  c.r[13] = 0xFD;
  arm_set_mode(c, 0x12);  // FIQ -> IRQ: r8-r12 back to the common bank
  EXPECT_EQ(c.r[8], 0x108u);
  EXPECT_EQ(c.r[7], 0x107u);
  arm_set_mode(c, 0x11);
  EXPECT_EQ(c.r[8], 0xF8u);
  EXPECT_EQ(c.r[13], 0xFDu);
  arm_set_mode(c, 0x13);
  EXPECT_EQ(c.r[13], 0x10Du);
  EXPECT_EQ(c.r[14], 0x10Eu);
}

TEST(Modes, UserAndSystemMoveNothingAndUndefinedModesAreGroupZero) {
  ArmContext c{};
  c.mode = 0x10;
  c.r[13] = 1;
  c.r[14] = 2;
  arm_set_mode(c, 0x1F);
  EXPECT_EQ(c.r[13], 1u);
  arm_set_mode(c, 0x14);
  EXPECT_EQ(c.r[14], 2u);
  EXPECT_EQ(c.mode, 0x14u);
  c.n = 1;
  EXPECT_EQ(arm_get_spsr(c), 0x80000014u);  // composed CPSR: no SPSR in 0x14
  arm_set_spsr(c, 0xFFFFFFFF, 0xF);
  for (u32 s : c.spsr) EXPECT_EQ(s, 0u);
}

TEST(Modes, SpsrFieldMasks) {
  struct Case {
    u32 fields, expect;
  } cases[] = {{0, 0x11223344}, {1, 0x112233DD}, {2, 0x1122CC44},
               {4, 0x11BB3344}, {8, 0xAA223344}, {15, 0xAABBCCDD}};
  for (auto const& k : cases) {
    ArmContext c{};
    c.mode = 0x12;
    c.spsr[2] = 0x11223344;
    arm_set_spsr(c, 0xAABBCCDD, k.fields);
    EXPECT_EQ(arm_get_spsr(c), k.expect) << k.fields;
  }
}

TEST(Modes, RestoreCpsr) {
  ArmContext c{};
  c.mode = 0x1F;
  arm_restore_cpsr(c, 0x02000007);
  EXPECT_EQ(c.next_pc, 0x02000004u);  // no SPSR: only the target
  EXPECT_EQ(c.mode, 0x1Fu);

  c = ArmContext{};
  c.cpu = 9;
  c.mode = 0x12;
  c.spsr[2] = 0x0000003F;
  arm_restore_cpsr(c, 0x02000100);
  EXPECT_EQ(c.mode, 0x1Fu);
  EXPECT_EQ(c.next_pc, 0x02000101u);  // Thumb

  for (u32 cpu : {9u, 7u}) {
    c = ArmContext{};
    c.cpu = cpu;
    c.mode = 0x13;
    c.spsr[3] = 0xF80000D3;  // NZCVQ, I and F set, supervisor
    arm_restore_cpsr(c, 0x02000002);
    EXPECT_EQ(c.n + c.z + c.c + c.v, 4u);
    EXPECT_EQ(c.q, cpu == 9 ? 1u : 0u);
    EXPECT_EQ(c.i, 1u);
    EXPECT_EQ(c.f, 1u);
    EXPECT_EQ(c.next_pc, 0x02000000u);
  }

  for (u32 spsr_i : {0u, 1u}) {
    c = ArmContext{};
    c.cpu = 9;
    c.mode = 0x12;
    c.irq_line = 1;
    c.budget = 20;
    c.spsr[2] = 0x1F | spsr_i << 7;
    arm_restore_cpsr(c, 0x02000000);
    EXPECT_EQ(c.budget, spsr_i ? 20 : 0);
  }
}

TEST(Modes, UserRegisterView) {
  ArmContext c{};
  c.mode = 0x1F;
  c.r[9] = 9;
  c.r[13] = 13;
  arm_set_mode(c, 0x12);
  c.r[13] = 0x1313;
  EXPECT_EQ(arm_user_reg(c, 13), 13u);
  EXPECT_EQ(arm_user_reg(c, 9), 9u);
  arm_set_user_reg(c, 14, 0x77);
  arm_set_mode(c, 0x11);
  c.r[9] = 0xF9;
  EXPECT_EQ(arm_user_reg(c, 9), 9u);
  arm_set_user_reg(c, 10, 0xA);
  arm_set_mode(c, 0x1F);
  EXPECT_EQ(c.r[14], 0x77u);
  EXPECT_EQ(c.r[10], 0xAu);
  EXPECT_EQ(arm_user_reg(c, 13), 13u);
}

}  // namespace
