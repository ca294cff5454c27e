// VRAM banking: where each VRAMCNT setting puts a bank, overlaps, the page
// limit, VRAMSTAT and region copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/mmio.h"
#include "scene.h"
#include "video/video.h"

namespace {

constexpr u32 kOff[9] = {0x00000, 0x20000, 0x40000, 0x60000, 0x80000, 0x90000, 0x94000, 0x98000, 0xA0000};

void unmap_all() {
  for (int b = 0; b < kVramBanks; ++b) vram_cnt_write(b, 0);
}

// Bank letter and offset of a host VRAM pointer, "-" for null.
std::string where(u8 const* p) {
  if (!p) return "-";
  u32 o = static_cast<u32>(p - g_vram);
  int b = 8;
  while (b > 0 && o < kOff[b]) --b;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c+%05X", 'A' + b, o - kOff[b]);
  return buf;
}

std::string region_page(int region, int page, int n = 0) {
  VramPage const& p = g_vram_map[region][page];
  return n < p.count ? where(p.bank[n]) : "-";
}

struct GuestCase {
  char bank;
  u8 cnt;
  int cpu;
  u32 address;
  char const* expect;  // first bank mapped there, or "-"
};

// One bank mapped at a time; what the guest address reaches.
GuestCase const kGuest[] = {
    // MST 0: the fixed LCDC places, ARM9 0x06800000 mirrored every 1 MiB
    {'A', 0x80, 9, 0x06800000, "A+00000"},
    {'A', 0x80, 9, 0x0681FFFF, "A+1FFFF"},
    {'A', 0x80, 9, 0x06900000, "A+00000"},
    {'B', 0x80, 9, 0x06820000, "B+00000"},
    {'C', 0x80, 9, 0x06840000, "C+00000"},
    {'D', 0x80, 9, 0x06860000, "D+00000"},
    {'E', 0x80, 9, 0x0688C000, "E+0C000"},
    {'F', 0x80, 9, 0x06890000, "F+00000"},
    {'G', 0x80, 9, 0x06894000, "G+00000"},
    {'H', 0x80, 9, 0x0689C000, "H+04000"},
    {'I', 0x80, 9, 0x068A0000, "I+00000"},
    {'I', 0x80, 9, 0x068A4000, "-"},  // LCDC page 41: nothing there
    {'I', 0x80, 9, 0x068FC000, "-"},  // page 63
    // disabled banks map nowhere
    {'A', 0x01, 9, 0x06000000, "-"},
    {'A', 0x00, 9, 0x06800000, "-"},
    // A and B: engine A BG by OFS, mirrored through the 2 MiB block
    {'A', 0x81, 9, 0x06000000, "A+00000"},
    {'A', 0x81, 9, 0x0601C123, "A+1C123"},
    {'A', 0x81, 9, 0x06020000, "-"},
    {'A', 0x81, 9, 0x06080000, "A+00000"},
    {'A', 0x81, 9, 0x06200000, "-"},
    {'A', 0x99, 9, 0x06060000, "A+00000"},
    {'B', 0x89, 9, 0x06020000, "B+00000"},
    // engine A OBJ: OFS bit 1 ignored
    {'A', 0x82, 9, 0x06400000, "A+00000"},
    {'A', 0x92, 9, 0x06400000, "A+00000"},
    {'A', 0x8A, 9, 0x06420000, "A+00000"},
    {'B', 0x9A, 9, 0x06420000, "B+00000"},
    {'B', 0x9A, 9, 0x06400000, "-"},
    // C and D: ARM7 VRAM by OFS bit 0, engine B BG / OBJ with MST 4
    {'C', 0x82, 7, 0x06000000, "C+00000"},
    {'C', 0x8A, 7, 0x06020000, "C+00000"},
    {'C', 0x8A, 7, 0x06060000, "C+00000"},  // ARM7 pages repeat every 256 KiB
    {'C', 0x82, 9, 0x06000000, "-"},
    {'D', 0x82, 7, 0x06000000, "D+00000"},
    {'C', 0x84, 9, 0x06200000, "C+00000"},
    {'C', 0x84, 9, 0x0621C000, "C+1C000"},
    {'C', 0x84, 9, 0x06220000, "C+00000"},  // engine B BG repeats every 128 KiB
    {'D', 0x84, 9, 0x06600000, "D+00000"},
    {'C', 0x85, 9, 0x06200000, "-"},  // MST 5 is not listed for C
    {'D', 0x91, 9, 0x06040000, "D+00000"},
    // E: engine A BG / OBJ pages 0-3
    {'E', 0x81, 9, 0x0600C000, "E+0C000"},
    {'E', 0x81, 9, 0x06010000, "-"},
    {'E', 0x82, 9, 0x06400000, "E+00000"},
    {'E', 0x86, 9, 0x06000000, "-"},  // MST 6 nowhere
    // F, G: pages 0, 1, 4, 5 by OFS
    {'F', 0x81, 9, 0x06000000, "F+00000"},
    {'F', 0x89, 9, 0x06004000, "F+00000"},
    {'F', 0x91, 9, 0x06010000, "F+00000"},
    {'F', 0x99, 9, 0x06014000, "F+00000"},
    {'F', 0x99, 9, 0x06008000, "-"},
    {'G', 0x9A, 9, 0x06414000, "G+00000"},
    {'G', 0x87, 9, 0x06000000, "-"},
    // H: engine B BG pages 0, 1 and again 4, 5
    {'H', 0x81, 9, 0x06200000, "H+00000"},
    {'H', 0x81, 9, 0x06204000, "H+04000"},
    {'H', 0x81, 9, 0x06208000, "-"},
    {'H', 0x81, 9, 0x06210000, "H+00000"},
    {'H', 0x81, 9, 0x06214000, "H+04000"},
    {'H', 0x81, 9, 0x06218000, "-"},
    {'H', 0x83, 9, 0x06200000, "-"},  // MST 3 nowhere
    // I: engine B BG page 2; engine B OBJ, the same 16 KiB in all 8 pages
    {'I', 0x81, 9, 0x06208000, "I+00000"},
    {'I', 0x81, 9, 0x06200000, "-"},
    {'I', 0x82, 9, 0x06600000, "I+00000"},
    {'I', 0x82, 9, 0x0661C010, "I+00010"},
    {'I', 0x82, 9, 0x06620000, "I+00000"},
};

TEST(Vram, GuestAddressOfEachSetting) {
  for (GuestCase const& c : kGuest) {
    unmap_all();
    vram_cnt_write(c.bank - 'A', c.cnt);
    EXPECT_EQ(where(vram_page(c.cpu, c.address, 0)), c.expect)
        << "bank " << c.bank << " VRAMCNT " << std::hex << int(c.cnt) << " ARM" << std::dec << c.cpu << " "
        << std::hex << c.address;
    EXPECT_EQ(vram_page(c.cpu, c.address, 1), nullptr);
  }
  unmap_all();
}

struct RegionCase {
  char bank;
  u8 cnt;
  int region;
  std::vector<int> pages;  // the region pages the bank's pages 0.. land in
};

// Settings whose places no guest address reaches (or every place of a
// bank): region pages, each holding the bank's page k in order.
RegionCase const kRegion[] = {
    {'A', 0x83, 6, {0, 1, 2, 3, 4, 5, 6, 7}},
    {'B', 0x9B, 6, {24, 25, 26, 27, 28, 29, 30, 31}},
    {'C', 0x8B, 6, {8, 9, 10, 11, 12, 13, 14, 15}},
    {'E', 0x83, 7, {0, 1, 2, 3}},
    {'E', 0x84, 8, {0, 1}},
    {'F', 0x83, 7, {0}},
    {'F', 0x9B, 7, {5}},
    {'G', 0x8C, 8, {1}},
    {'G', 0x84, 8, {0}},
    {'F', 0x85, 10, {0}},
    {'H', 0x82, 9, {0, 1}},
    {'I', 0x83, 11, {0}},
    {'H', 0x81, 1, {0, 1}},
    {'D', 0x80, 4, {24, 25, 26, 27, 28, 29, 30, 31}},
};

TEST(Vram, RegionPagesOfEachSetting) {
  for (RegionCase const& c : kRegion) {
    unmap_all();
    int b = c.bank - 'A';
    vram_cnt_write(b, c.cnt);
    int entered = 0;
    for (int r = 0; r < kVramRegions; ++r)
      for (int p = 0; p < g_vram_pages[r]; ++p) entered += g_vram_map[r][p].count;
    for (size_t k = 0; k < c.pages.size(); ++k) {
      char want[16];
      std::snprintf(want, sizeof want, "%c+%05X", c.bank, static_cast<unsigned>(k * 0x4000));
      EXPECT_EQ(region_page(c.region, c.pages[k]), want) << c.bank << " " << std::hex << int(c.cnt);
    }
    // H with MST 1 also sits at pages 4 and 5; nothing else is entered.
    int extra = (c.bank == 'H' && c.cnt == 0x81) ? 2 : 0;
    EXPECT_EQ(entered, static_cast<int>(c.pages.size()) + extra) << c.bank << " " << std::hex << int(c.cnt);
  }
  unmap_all();
}

TEST(Vram, OverlappingBanksAreOredOnReadAndAllWritten) {
  unmap_all();
  vram_cnt_write(0, 0x81);
  vram_cnt_write(1, 0x81);
  g_vram[kOff[0] + 0x10] = 0x0F;
  g_vram[kOff[1] + 0x10] = 0xF0;
  EXPECT_EQ(where(vram_page(9, 0x06000010, 0)), "A+00010");
  EXPECT_EQ(where(vram_page(9, 0x06000010, 1)), "B+00010");
  EXPECT_EQ(vram_page(9, 0x06000010, 2), nullptr);
  EXPECT_EQ(vram_read8(kRegionBgA, 0x10), 0xFFu);
  // A guest write through the dispatch lands in both banks.
  nds_mmio_write(9, 0x06000020, 0xBEEF, 2);
  EXPECT_EQ(g_vram[kOff[0] + 0x20], 0xEF);
  EXPECT_EQ(g_vram[kOff[1] + 0x21], 0xBE);
  EXPECT_EQ(nds_mmio_read(9, 0x06000010, 1), 0xFFu);

  // Four banks fill a page; a fifth is not entered.
  vram_cnt_write(2, 0x81);
  vram_cnt_write(3, 0x81);
  vram_cnt_write(4, 0x81);
  EXPECT_EQ(g_vram_map[kRegionBgA][0].count, 4);
  EXPECT_EQ(region_page(kRegionBgA, 0, 3), "D+00000");
  EXPECT_EQ(g_vram_map[kRegionBgA][3].count, 4);
  // Banks sit in A..I order whatever order they were written in.
  unmap_all();
  vram_cnt_write(5, 0x81);
  vram_cnt_write(0, 0x81);
  EXPECT_EQ(region_page(kRegionBgA, 0, 0), "A+00000");
  EXPECT_EQ(region_page(kRegionBgA, 0, 1), "F+00000");
  unmap_all();
}

TEST(Vram, BankIMirroredInEngineBObjects) {
  unmap_all();
  vram_cnt_write(8, 0x82);
  nds_mmio_write(9, 0x06600000, 0x1234, 2);
  EXPECT_EQ(nds_mmio_read(9, 0x0661C000, 2), 0x1234u);
  unmap_all();
}

TEST(Vram, VramstatFollowsBanksCAndD) {
  unmap_all();
  io_set16(7, 0x04000240, 0x0300);
  vram_cnt_write(2, 0x82);
  EXPECT_EQ(io_reg16(7, 0x04000240), 0x0301);
  vram_cnt_write(3, 0x8A);
  EXPECT_EQ(io_reg16(7, 0x04000240), 0x0303);
  vram_cnt_write(2, 0x00);
  EXPECT_EQ(io_reg16(7, 0x04000240), 0x0302);
  vram_cnt_write(3, 0x84);
  EXPECT_EQ(io_reg16(7, 0x04000240), 0x0300);
  unmap_all();
}

TEST(Vram, SameValueTwiceRebuildsOnce) {
  unmap_all();
  u8 trace = g_cfg.trace;
  g_cfg.trace = 1;
  testing::internal::CaptureStderr();
  vram_cnt_write(0, 0x81);
  vram_cnt_write(0, 0x81);
  vram_cnt_write(0, 0x89);
  std::string log = testing::internal::GetCapturedStderr();
  g_cfg.trace = trace;
  auto count = [&log](char const* s) {
    size_t n = 0;
    for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("VRAMCNT_A = 81"), 1u) << log;
  EXPECT_EQ(count("VRAMCNT_A = 89"), 1u) << log;
  unmap_all();
}

TEST(Vram, RegionCopyOrsBanksAndZeroesEmptyPages) {
  unmap_all();
  std::memset(g_vram + kOff[0], 0x11, 0x20000);
  std::memset(g_vram + kOff[4], 0x22, 0x10000);
  vram_cnt_write(0, 0x83);  // A: texture pages 0-7
  vram_cnt_write(4, 0x83);  // E: texture palette pages 0-3
  vram_cnt_write(1, 0x83);  // B: texture pages 0-7 as well
  std::memset(g_vram + kOff[1], 0x44, 0x20000);
  std::vector<u8> tex(0x80000, 0xEE);
  vram_copy(kRegionTexture, tex.data(), 0x80000);
  EXPECT_EQ(tex[0], 0x55);
  EXPECT_EQ(tex[0x1FFFF], 0x55);
  EXPECT_EQ(tex[0x20000], 0x00);
  EXPECT_EQ(tex[0x7FFFF], 0x00);
  std::vector<u8> pal(0x18000, 0xEE);
  vram_copy(kRegionTexPalette, pal.data(), 0x18000);
  EXPECT_EQ(pal[0xFFFF], 0x22);
  EXPECT_EQ(pal[0x10000], 0x00);
  // A length that ends inside a page copies just that much.
  std::vector<u8> part(0x4010, 0xEE);
  vram_copy(kRegionTexture, part.data(), 0x4008);
  EXPECT_EQ(part[0x4007], 0x55);
  EXPECT_EQ(part[0x4008], 0xEE);
  std::memset(g_vram, 0, kVramSize);
  unmap_all();
}

}  // namespace
