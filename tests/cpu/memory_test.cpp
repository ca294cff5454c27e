// Address decoding of both CPUs, the access helpers' rotations and sign
// extensions, the store watch and the overlay dirty marks.
#include <gtest/gtest.h>

#include "cpu/arm.h"

namespace {

struct Region {
  u8* base;
  char const* name;
};

// Where an address lands: array and offset, or null for I/O.
struct MapCase {
  int cpu;
  u32 addr;
  u8* array;
  u32 offset;
};

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    nds_set_dtcm(0x027E0000, 0x4000);
    g_itcm_size = 0x02000000;
    g_watch_lo = g_watch_len = 0;
  }
  void TearDown() override { SetUp(); }
};

TEST_F(Memory, AddressMapTable) {
  MapCase const cases[] = {
      {9, 0x00000000, g_itcm, 0},        {9, 0x00007FFF, g_itcm, 0x7FFF},  {9, 0x00008000, g_itcm, 0},
      {9, 0x01FF8000, g_itcm, 0},        {9, 0x01FFFFFF, g_itcm, 0x7FFF},  {9, 0x02000000, g_main, 0},
      {9, 0x023FFFFF, g_main, 0x3FFFFF}, {9, 0x02400000, g_main, 0},       {9, 0x02FFFFFF, g_main, 0x3FFFFF},
      {9, 0x027E0010, g_dtcm, 0x10},     {9, 0x027E3FFF, g_dtcm, 0x3FFF},  {9, 0x027E4000, g_main, 0x3E4000},
      {9, 0x027DFFFF, g_main, 0x3DFFFF}, {9, 0x03000000, nullptr, 0},      {9, 0x01FFFFFF + 1, g_main, 0},
      {9, 0x04000000, nullptr, 0},       {9, 0xFFFF0000, nullptr, 0},      {7, 0x02000000, g_main, 0},
      {7, 0x02FFFFFF, g_main, 0x3FFFFF}, {7, 0x03000000, g_swram, 0},      {7, 0x037F8000, g_swram, 0},
      {7, 0x037FFFFF, g_swram, 0x7FFF},  {7, 0x03800000, g_wram7, 0},      {7, 0x0380FFFC, g_wram7, 0xFFFC},
      {7, 0x03810000, g_wram7, 0},       {7, 0x03FFFFFF, g_wram7, 0xFFFF}, {7, 0x01FFFFFF, nullptr, 0},
      {7, 0x00000000, nullptr, 0},       {7, 0x04000000, nullptr, 0},      {7, 0x027E0000, g_main, 0x3E0000},
  };
  for (auto const& k : cases) {
    u8* p = nds_map(k.cpu, k.addr);
    if (!k.array)
      EXPECT_EQ(p, nullptr) << "ARM" << k.cpu << " " << std::hex << k.addr;
    else
      EXPECT_EQ(p, k.array + k.offset) << "ARM" << k.cpu << " " << std::hex << k.addr;
  }
}

TEST_F(Memory, MovableDtcm) {
  // disabled: the window is main RAM again
  nds_set_dtcm(0x027E0000, 0);
  EXPECT_EQ(nds9::map(0x027E0010), g_main + 0x3E0010);
  // moved onto I/O space
  nds_set_dtcm(0x0B000000, 0x4000);
  EXPECT_EQ(nds9::map(0x0B003FFC), g_dtcm + 0x3FFC);
  // the ARM7 never sees it
  EXPECT_EQ(nds7::map(0x0B000000), nullptr);
  nds_set_dtcm(0x02000000, 0x4000);
  nds9::st32(0x02000000, 0xDEADBEEF);
  EXPECT_EQ(nds7::ld32(0x02000000), 0u + nds_mem_detail::get32(g_main));
  EXPECT_EQ(nds9::ld32(0x02000000), 0xDEADBEEFu);
}

// The virtual sizes of both TCMs: mirrors inside them, and the ITCM over a
// DTCM placed on it.
TEST_F(Memory, TcmVirtualSizes) {
  struct Row {
    u32 dtcm_base, dtcm_span, itcm_size;
    u32 addr;
    u8* array;
    u32 offset;
  };
  Row const rows[] = {
      {0x027C0000, 0x8000, 0x02000000, 0x027C4000, g_dtcm, 0},         // 32 KiB: the 16 KiB twice
      {0x027C0000, 0x8000, 0x02000000, 0x027C7FFC, g_dtcm, 0x3FFC},    //
      {0x027C0000, 0x8000, 0x02000000, 0x027C8000, g_main, 0x3C8000},  // past it
      {0x027C0000, 0x1000, 0x02000000, 0x027C1000, g_main, 0x3C1000},  // 4 KiB: only the first 4 KiB
      {0x00000000, 0x4000, 0x02000000, 0x00000010, g_itcm, 0x10},      // ITCM wins on overlap
      {0x00000000, 0x4000, 0x00008000, 0x00008010, nullptr, 0},        // 32 KiB ITCM: nothing above it
      {0x00000000, 0x4000, 0x00000000, 0x00000010, g_dtcm, 0x10},      // ITCM off: the DTCM there
      {0x027C0000, 0x4000, 0x00010000, 0x0000C000, g_itcm, 0x4000},    // 64 KiB ITCM: mirrored
      {0x027C0000, 0x4000, 0x00010000, 0x00010000, nullptr, 0},        //
      {0x027C0000, 0x4000, 0x00000000, 0x00000000, nullptr, 0},        // ITCM off
  };
  for (Row const& r : rows) {
    nds_set_dtcm(r.dtcm_base, r.dtcm_span);
    EXPECT_LE(g_dtcm_size, kDtcmSize);
    g_itcm_size = r.itcm_size;
    u8* want = r.array ? r.array + r.offset : nullptr;
    EXPECT_EQ(nds9::map(r.addr), want)
        << std::hex << r.addr << " DTCM " << r.dtcm_base << "+" << r.dtcm_span << " ITCM " << r.itcm_size;
  }
}

TEST_F(Memory, RotationsAndSignExtension) {
  u8 bytes[] = {0x11, 0x82, 0x33, 0x94};
  std::memcpy(g_main + 0x100, bytes, 4);
  u32 a = 0x02000100;
  EXPECT_EQ(nds9::ldr32(a + 1), 0x11943382u);
  EXPECT_EQ(nds9::ldr32(a + 2), 0x82119433u);
  EXPECT_EQ(nds7::ldr32(a + 3), 0x33821194u);
  EXPECT_EQ(nds9::ldrh(a + 1), 0x8211u);       // ARM9: aligned, unrotated
  EXPECT_EQ(nds7::ldrh(a + 1), 0x11000082u);   // ARM7: rotated right by 8
  EXPECT_EQ(nds9::ldrsh(a + 1), 0xFFFF8211u);  // ARM9: the aligned halfword
  EXPECT_EQ(nds7::ldrsh(a + 1), 0xFFFFFF82u);  // ARM7: the byte at the address
  EXPECT_EQ(nds7::ldrsh(a + 2), 0xFFFF9433u);
  EXPECT_EQ(nds9::ld8(a + 3), 0x94u);
}

TEST_F(Memory, ByteCopiesStopAtTheFirstNonRamByte) {
  u8 out[4] = {0, 0, 0, 0};
  g_main[0x3FFFFE] = 0xAB;
  g_main[0x3FFFFF] = 0xCD;
  EXPECT_FALSE(nds_mem_read(9, 0x02FFFFFE, out, 4));
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xCD);
  EXPECT_TRUE(nds_mem_read(9, 0x04000000, out, 0));
  u8 in[3] = {1, 2, 3};
  EXPECT_FALSE(nds_mem_write(7, 0x03FFFFFE, in, 3));
  EXPECT_EQ(g_wram7[0xFFFE], 1);
  EXPECT_EQ(g_wram7[0xFFFF], 2);
}

TEST_F(Memory, StoreWatch) {
  u32 x = 0x02000203;
  g_watch_lo = x;
  g_watch_len = 1;
  struct Case {
    int width;
    u32 addr;
    bool reported;
  } cases[] = {
      {4, x & ~3u, true}, {2, x - 1, false}, {1, x, true}, {1, x + 1, false}, {4, (x & ~3u) + 4, false}};
  for (auto const& k : cases) {
    testing::internal::CaptureStderr();
    if (k.width == 4) nds9::st32(k.addr, 0x01020304);
    if (k.width == 2) nds7::st16(k.addr, 0x0506);
    if (k.width == 1) nds9::st8(k.addr, 0x07);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("watch: ARM") != std::string::npos, k.reported)
        << k.width << " " << std::hex << k.addr << log;
  }
  // the store still happens
  EXPECT_EQ(g_main[0x203], 0x07);
}

TEST_F(Memory, OverlayDirtyMarks) {
  u8 flags[4] = {};
  g_ovl_lo[0] = 0x020A8000;
  g_ovl_len[0] = 0x400;
  g_ovl_dirty[0] = flags;
  g_ovl_any[0] = 0;
  nds9::st32(0x020A7FFC, 1);  // just below: nothing
  EXPECT_EQ(g_ovl_any[0], 0);
  nds9::st16(0x020A8102, 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(g_ovl_any[0], 1);
  nds7::st32(0x020A8200, 1);  // the ARM7 has no area here
  EXPECT_EQ(flags[2], 0);
  u8 b = 1;
  nds_mem_write(9, 0x020A83FF, &b, 1);
  EXPECT_EQ(flags[3], 1);
  g_ovl_lo[0] = g_ovl_len[0] = 0;
  g_ovl_dirty[0] = nullptr;
  g_ovl_any[0] = 0;
}

}  // namespace
