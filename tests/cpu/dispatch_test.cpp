// Module tables: CRC-32, identity, activation checks, hooks, lookups of
// main and overlay functions and landings.
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "cpu/arm.h"
#include "machine/nds.h"

namespace {

// Builds five small modules in memory and checks how the dispatcher tells them apart, finds their
// functions and hooks them. SetUp fills main memory first, takes the segment CRCs from those bytes
// and then registers the list; TearDown takes the list away again. Tests activate main modules by
// hand, while an overlay is recognised at lookup from the bytes load_overlay has put at its
// address. The stub functions leave distinct numbers in r0, so a result shows which one ran.
int g_hits;
void fn_a(ArmContext& c) { c.r[0] = 0xA; }
void fn_b(ArmContext& c) { c.r[0] = 0xB; }
void fn_t(ArmContext& c) { c.r[0] = 0x7; }
void fn_ov0(ArmContext& c) { c.r[0] = 0x100; }
void fn_ov1(ArmContext& c) { c.r[0] = 0x101; }
ArmHookFn g_slot_main;
ArmHookFn g_slot_ov;
void hook_twice(ArmContext& c, ArmFn body) {
  ++g_hits;
  body(c);
  body(c);
}

TEST(Crc32, AgreesWithZlib) {
  // CBF43926 is the standard CRC-32 check value for these nine digits. The third argument is the
  // CRC so far, which an empty input hands back unchanged.
  EXPECT_EQ(nds_crc32(reinterpret_cast<u8 const*>("123456789"), 9, 0), 0xCBF43926u);
  EXPECT_EQ(nds_crc32(nullptr, 0, 0x1234), 0x1234u);
  std::vector<u8> big(1 << 20);
  // The product is shifted before the cast, so each byte comes from bits 13 to 20: k = 1 gives
  // 9E3779B1 >> 13 = 4F1BB, stored as BB.
  for (size_t k = 0; k < big.size(); ++k) big[k] = static_cast<u8>(k * 2654435761u >> 13);
  for (size_t len : {size_t{1}, size_t{7}, size_t{4096}, big.size()}) {
    EXPECT_EQ(nds_crc32(big.data(), len, 0), crc32(0, big.data(), static_cast<uInt>(len))) << len;
  }
  // The CRC of the first 100 bytes seeds the next 5000, which must equal one pass over all 5100.
  u32 chained = nds_crc32(big.data() + 100, 5000, nds_crc32(big.data(), 100, 0));
  EXPECT_EQ(chained, nds_crc32(big.data(), 5100, 0));
  EXPECT_EQ(nds_crc32(big.data(), 64, 0xFFFFFFFF), crc32(0xFFFFFFFF, big.data(), 64));
}

// Two main modules of the ARM9 (the second with a kind-3 identity), one of
// the ARM7, and two overlays at the same address.
struct Fixture : ::testing::Test {
  ArmSegment seg9[2], seg9b[2], seg7[1], segov0[1], segov1[1];
  // Entries ascend by address without repeats, as activation demands. Bit 0 marks Thumb: 0200031D
  // is the Thumb function at 0200031C.
  ArmFunc funcs9[3] = {{0x02000000, fn_a}, {0x02000010, fn_b}, {0x0200031D, fn_t}};
  ArmFunc funcs7[1] = {{0x02380000, fn_b}};
  ArmFunc funcsov0[2] = {{0x020A80A0, fn_ov0}, {0x020A8200, fn_ov0}};
  ArmFunc funcsov1[1] = {{0x020A80A0, fn_ov1}};
  // Extents run parallel to the overlay's function table: entry k must start where function k
  // does, and crcov0[k] covers its bytes.
  ArmExtent extov0[2] = {{0x020A80A0, 0x20}, {0x020A8200, 0}};
  ArmExtent extov1[1] = {{0x020A80A0, 0x20}};
  u32 crcov0[2], crcov1[1];
  u32 landings9[1] = {0x02000020};
  u32 landingsov1[1] = {0x020A80B0};
  ArmHook hooks9[1] = {{0x02000010, &g_slot_main}};
  // The overlay hooks an address of the main module through a slot of its own, so one arm_set_hook
  // call has two slots to fill.
  ArmHook hooksov0[1] = {{0x02000010, &g_slot_ov}};
  ArmModule m9, m9b, m7, ov0, ov1;
  ArmModule const* list[5];

  static u32 crc_of(u8 const* p, u32 n) { return nds_crc32(p, n, 0); }

  void SetUp() override {
    std::memset(g_main, 0, kMainSize);
    for (u32 k = 0; k < 0x100; ++k) g_main[k] = static_cast<u8>(k ^ 0x5A);
    // Offset 380000 in main memory is address 02380000, where the ARM7 module's segment lies.
    for (u32 k = 0; k < 0x40; ++k) g_main[0x380000 + k] = static_cast<u8>(k * 3);
    u8 ovbytes0[0x20], ovbytes1[0x20];
    for (u32 k = 0; k < 0x20; ++k) {
      ovbytes0[k] = static_cast<u8>(k);
      ovbytes1[k] = static_cast<u8>(0xF0 - k);
    }
    std::memcpy(ov_bytes[0], ovbytes0, 0x20);
    std::memcpy(ov_bytes[1], ovbytes1, 0x20);
    seg9[0] = {0x02000000, 0x100, crc_of(g_main, 0x100) ^ 1, 0};  // segment 0 never matches
    seg9[1] = {0x02000000, 0x80, crc_of(g_main, 0x80), 3};
    seg9b[0] = {0x02000000, 0x100, crc_of(g_main, 0x100), 0};
    // The stored CRC is a plain 0, yet m9b is identified, while m9 is refused despite a correct
    // kind-3 CRC: the kind-0 segment decides both.
    seg9b[1] = {0x02000000, 0x80, 0, 3};
    seg7[0] = {0x02380000, 0x40, crc_of(g_main + 0x380000, 0x40), 0};
    segov0[0] = {0x020A80A0, 0x200, 0, 2};
    segov1[0] = {0x020A80A0, 0x100, 0, 2};
    crcov0[0] = crc_of(ovbytes0, 0x20);
    crcov0[1] = 0;
    crcov1[0] = crc_of(ovbytes1, 0x20);
    m9 = {"ARM9", 9, seg9, 2, funcs9, 3, landings9, 1, -1, nullptr, nullptr, hooks9, 1};
    m9b = {"ARM9B", 9, seg9b, 2, funcs9, 3, landings9, 1, -1, nullptr, nullptr, nullptr, 0};
    m7 = {"ARM7", 7, seg7, 1, funcs7, 1, nullptr, 0, -1, nullptr, nullptr, nullptr, 0};
    ov0 = {"ARM9_OV0", 9, segov0, 1, funcsov0, 2, nullptr, 0, 0, extov0, crcov0, hooksov0, 1};
    ov1 = {"ARM9_OV1", 9, segov1, 1, funcsov1, 1, landingsov1, 1, 1, extov1, crcov1, nullptr, 0};
    list[0] = &m9;
    list[1] = &ov0;
    list[2] = &ov1;
    list[3] = &m7;
    list[4] = &m9b;
    arm_set_module_list(list, 5);
    g_slot_main = g_slot_ov = nullptr;
    g_hits = 0;
  }
  void TearDown() override { arm_set_module_list(nullptr, 0); }
  // Both overlays start at 020A80A0, so loading one overwrites the other's checked bytes. A failed
  // ASSERT_TRUE leaves this helper but not the calling test.
  void load_overlay(int n) {
    u8 b[0x20];
    std::memcpy(b, ov_bytes[n], 0x20);
    ASSERT_TRUE(nds_mem_write(9, 0x020A80A0, b, 0x20));
  }
  u8 ov_bytes[2][0x20];
};

TEST_F(Fixture, LookupOfMainEntriesIsExactAndNeedsActivation) {
  EXPECT_EQ(arm_lookup(9, 0x02000000), nullptr);  // nothing active yet
  arm_activate(&m9);
  arm_activate(&m7);
  EXPECT_EQ(arm_lookup(9, 0x02000000), fn_a);
  EXPECT_EQ(arm_lookup(9, 0x0200031D), fn_t);
  EXPECT_EQ(arm_lookup(9, 0x0200031C), nullptr);  // the ARM form of a Thumb entry
  EXPECT_EQ(arm_lookup(9, 0x02000004), nullptr);
  EXPECT_EQ(arm_lookup(7, 0x02380000), fn_b);
  EXPECT_EQ(arm_lookup(7, 0x02000000), nullptr);
  ArmContext c{};
  c.cpu = 9;
  // No function starts at 02000044, and arm_jump merely leaves the target in next_pc. arm_call
  // runs fn_b before it returns, hence the B in r0.
  arm_jump(c, 0x02000044);
  EXPECT_EQ(c.next_pc, 0x02000044u);
  arm_call(c, 0x02000010);
  EXPECT_EQ(c.r[0], 0xBu);
}

TEST_F(Fixture, IdentityAndNames) {
  EXPECT_EQ(arm_module("ARM9_OV1"), &ov1);
  EXPECT_EQ(arm_module("nope"), nullptr);
  EXPECT_FALSE(arm_identify(&m9));
  EXPECT_TRUE(arm_identify(&m9b));
  EXPECT_TRUE(arm_identify(&m7));
  g_main[0x380001] ^= 1;
  EXPECT_FALSE(arm_identify(&m7));
}

TEST_F(Fixture, OverlaysAreToldApartByTheirBytes) {
  arm_activate(&m9);
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), nullptr);  // neither overlay's bytes
  testing::internal::CaptureStderr();
  load_overlay(0);
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), fn_ov0);
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), fn_ov0);
  load_overlay(1);
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), fn_ov1);
  EXPECT_TRUE(arm_is_landing(9, 0x020A80B0));  // ov1 is loaded now
  load_overlay(0);
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), fn_ov0);
  EXPECT_FALSE(arm_is_landing(9, 0x020A80B0));
  std::string log = testing::internal::GetCapturedStderr();
  size_t found = 0;
  // Advancing by one past each match lets find move on. Three loads must log three times, although
  // there are more lookups than loads.
  for (size_t at = 0; (at = log.find("found in memory", at)) != std::string::npos; ++at) ++found;
  EXPECT_EQ(found, 3u) << log;
  EXPECT_NE(log.find("ARM9: ARM9_OV1 found in memory (overlay 1 at 020A80A0)"), std::string::npos) << log;
  // a zero-length extent with CRC 0 always matches; outside the area: null
  EXPECT_EQ(arm_lookup(9, 0x020A8200), fn_ov0);
  EXPECT_EQ(arm_lookup(9, 0x020A8400), nullptr);
  EXPECT_TRUE(arm_is_landing(9, 0x02000020));
  EXPECT_FALSE(arm_is_landing(9, 0x02000024));
}

TEST_F(Fixture, AStoreIntoAPageInvalidatesOnlyItsFunctions) {
  arm_activate(&m9);
  load_overlay(0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), fn_ov0);
  // Byte 5 of overlay 0 is 05, so 99 breaks the function's CRC and writing 05 back makes it match
  // again.
  nds9::st8(0x020A80A5, 0x99);  // corrupt the checked function
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), nullptr);
  nds9::st8(0x020A80A5, 0x05);
  EXPECT_EQ(arm_lookup(9, 0x020A80A0), fn_ov0);
  testing::internal::GetCapturedStderr();
}

TEST_F(Fixture, HooksBeforeAndAfterActivation) {
  EXPECT_TRUE(arm_set_hook(9, 0x02000010, hook_twice));  // listed in two modules
  EXPECT_EQ(g_slot_main, hook_twice);
  EXPECT_EQ(g_slot_ov, hook_twice);
  EXPECT_FALSE(arm_set_hook(9, 0x02000000, hook_twice));
  EXPECT_FALSE(arm_set_hook(7, 0x02000010, hook_twice));
  arm_activate(&m9);
  EXPECT_TRUE(arm_set_hook(9, 0x02000010, nullptr));
  EXPECT_EQ(g_slot_main, nullptr);
}

using FixtureDeath = Fixture;
// Each EXPECT_EXIT activates in a child process, so the parent stays unactivated while its table
// edits add up. The good functions must therefore be put back before the extent is broken, or the
// earlier message would come first.
TEST_F(FixtureDeath, DefectiveTablesStopAtActivation) {
  ArmFunc unsorted[2] = {{0x02000010, fn_a}, {0x02000000, fn_b}};
  ArmFunc dup[2] = {{0x02000010, fn_a}, {0x02000010, fn_b}};
  m9.funcs = unsorted;
  m9.nfuncs = 2;
  EXPECT_EXIT(arm_activate(&m9), testing::ExitedWithCode(1), "module ARM9: the entry table is not sorted");
  m9.funcs = dup;
  EXPECT_EXIT(arm_activate(&m9), testing::ExitedWithCode(1), "module ARM9: an entry is listed twice");
  m9.funcs = funcs9;
  m9.nfuncs = 3;
  extov1[0].start = 0x020A80A4;
  EXPECT_EXIT(arm_activate(&m9), testing::ExitedWithCode(1),
              "module ARM9_OV1: an overlay's extents disagree");
}

}  // namespace
