// Display timing and VRAM banking.
#pragma once

#include <cstring>

#include "../machine/nds.h"

// ---- display timing ----

constexpr u64 kHblankCycles = 3072;  // HBlank point into a line
constexpr u32 kVisibleLines = 192;

void video_reset();
u16 video_vcount();
u16 video_dispstat(int cpu);  // cpu 9 or 7
void video_dispstat_write(int cpu, u16 value);

// The two machine events the reset installs (slot 0 HBlank, slot 1 line
// start); each receives its due time.
void video_hblank(u64 when);
void video_line(u64 when);

// ---- VRAM ----

// All VRAM banks A to I as one block in bank order (0xA4000 bytes).
constexpr u32 kVramSize = 0xA4000;
extern u8 g_vram[kVramSize];

constexpr int kVramBanks = 9;
constexpr int kVramRegions = 12;
constexpr int kVramMaxPages = 41;
constexpr u32 kVramPageSize = 0x4000;

// Regions of the mapping.
enum : int {
  kRegionBgA = 0,
  kRegionBgB = 1,
  kRegionObjA = 2,
  kRegionObjB = 3,
  kRegionLcdc = 4,
  kRegionArm7 = 5,
  kRegionTexture = 6,
  kRegionTexPalette = 7,
  kRegionBgXpalA = 8,
  kRegionBgXpalB = 9,
  kRegionObjXpalA = 10,
  kRegionObjXpalB = 11,
};

// The banks sitting at one 16 KiB page of a region, in bank order; reads OR
// them together, writes go to all.
struct VramPage {
  u8* bank[4];
  i32 count;
};

extern VramPage g_vram_map[kVramRegions][kVramMaxPages];
extern i32 const g_vram_pages[kVramRegions];

void vram_cnt_write(int bank, u8 value);
u8* vram_bank(int bank);
// Host byte of the n-th bank mapped at a guest address of that CPU, or null.
u8* vram_page(int cpu, u32 address, int n);
void vram_copy(int region, u8* out, u32 length);

// A region's page for a byte offset, page numbers wrapping at the region's
// page count.
inline VramPage const& vram_region_page(int region, u32 offset) {
  u32 page = offset >> 14;
  u32 pages = static_cast<u32>(g_vram_pages[region]);
  page = (pages & (pages - 1)) ? page % pages : page & (pages - 1);
  return g_vram_map[region][page];
}

// Reads within one page (offset & 0x3FFF, aligned to the width), all its
// banks ORed; a page of one bank reads straight from it.
template <typename T>
inline T vram_page_read(VramPage const& p, u32 o) {
  T v;
  if (p.count == 1) {
    std::memcpy(&v, p.bank[0] + o, sizeof v);
    return v;
  }
  v = 0;
  for (int i = 0; i < p.count; ++i) {
    T w;
    std::memcpy(&w, p.bank[i] + o, sizeof w);
    v |= w;
  }
  return v;
}

// Reads of a region by byte offset, all banks of the page ORed, 0 where no
// bank is mapped. Halfword and word reads take aligned offsets.
inline u32 vram_read8(int region, u32 offset) {
  return vram_page_read<u8>(vram_region_page(region, offset), offset & 0x3FFF);
}
inline u32 vram_read16(int region, u32 offset) {
  return vram_page_read<u16>(vram_region_page(region, offset), offset & 0x3FFE);
}
inline u32 vram_read32(int region, u32 offset) {
  return vram_page_read<u32>(vram_region_page(region, offset), offset & 0x3FFC);
}
inline u64 vram_read64(int region, u32 offset) {
  return vram_page_read<u64>(vram_region_page(region, offset), offset & 0x3FF8);
}
