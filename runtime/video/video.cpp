// Display timing (the 263-line clock, DISPSTAT and VCOUNT) and the VRAM
// banks with their mapping table.
#include "video.h"

#include "gpu2d.h"
#include "gx.h"
#include "machine/mmio.h"
#include "machine/system.h"

// Runs the display's line clock and keeps a table of which VRAM banks sit at which page. Two
// events reschedule themselves once a line: video_line advances the counter and starts the work
// due on that line, and video_hblank marks the end part of it. On the memory side, vram_cnt_write
// stores a bank's control byte and rebuild derives the whole table from those bytes again;
// vram_page, vram_copy and the header's readers only look pages up. video_reset has to run first,
// since it installs both events.
u8 g_vram[kVramSize];
VramPage g_vram_map[kVramRegions][kVramMaxPages];
// Indexed by the kRegion values. The first four counts must stay powers of two, because locate
// uses count - 1 as a mask; LCDC has 41 pages, 0xA4000 / 0x4000.
i32 const g_vram_pages[kVramRegions] = {32, 8, 16, 8, 41, 16, 32, 6, 2, 2, 1, 1};

namespace {

// Each offset is the sum of the sizes before it, so this table and kBankSize must change together.
constexpr u32 kBankOff[kVramBanks] = {0x00000, 0x20000, 0x40000, 0x60000, 0x80000,
                                      0x90000, 0x94000, 0x98000, 0xA0000};
constexpr u32 kBankSize[kVramBanks] = {0x20000, 0x20000, 0x20000, 0x20000, 0x10000,
                                       0x4000,  0x4000,  0x8000,  0x4000};
constexpr u32 kVblankLine = 192, k3dLine = 215, kLastLine = 262;

u16 g_vcount = 0;
u16 g_dispstat[2] = {0, 0};
u16 g_flags = 0;  // bit 0 VBlank, bit 1 HBlank
u64 g_line_start = 0;
u8 g_cnt[kVramBanks];

// The 9-bit line number a DISPSTAT value compares VCOUNT with.
u32 match_line(u16 d) { return (d >> 8) | ((d & 0x80u) << 1); }

// Enters page k of a bank at one page of a region; a page holds at most four
// banks, later ones are dropped.
void enter(int region, int page, int bank, int k) {
  VramPage& p = g_vram_map[region][page];
  if (p.count < 4) p.bank[p.count++] = g_vram + kBankOff[bank] + static_cast<u32>(k) * kVramPageSize;
}

// Enters a bank's pages 0..n-1 at pages first..first+n-1 of a region.
void enter_run(int region, int first, int bank, int n) {
  for (int k = 0; k < n; ++k) enter(region, first + k, bank, k);
}

// Starts from an empty table, so nothing of an earlier mapping survives. Only the counts are
// cleared: pointers past a page's count are stale and must not be read.
void rebuild() {
  for (auto& region : g_vram_map)
    for (auto& page : region) page.count = 0;
  u16 stat = 0;
  for (int b = 0; b < kVramBanks; ++b) {
    u8 v = g_cnt[b];
    if (!(v & 0x80)) continue;
    bool wide_mst = b >= 2 && b <= 6;  // C to G have three MST bits
    int mst = v & (wide_mst ? 7 : 3);
    int ofs = (v >> 3) & 3;
    int pages = static_cast<int>(kBankSize[b] / kVramPageSize);
    // The LCDC place is fixed by the bank's offset and ignores ofs: H at 0x98000 takes pages 38
    // and 39.
    if (mst == 0) {
      enter_run(kRegionLcdc, static_cast<int>(kBankOff[b] / kVramPageSize), b, pages);
      continue;
    }
    switch (b) {
      case 0:
      case 1:  // A, B
        if (mst == 1) enter_run(kRegionBgA, 8 * ofs, b, 8);
        // This region has 16 pages, so only the low bit of ofs counts; ofs 3 gives page 8, as ofs
        // 1 does.
        if (mst == 2) enter_run(kRegionObjA, 8 * (ofs & 1), b, 8);
        if (mst == 3) enter_run(kRegionTexture, 8 * ofs, b, 8);
        break;
      case 2:
      case 3:  // C, D
        if (mst == 1) enter_run(kRegionBgA, 8 * ofs, b, 8);
        if (mst == 2) {
          enter_run(kRegionArm7, 8 * (ofs & 1), b, 8);
          stat |= b == 2 ? 1 : 2;
        }
        if (mst == 3) enter_run(kRegionTexture, 8 * ofs, b, 8);
        if (mst == 4) enter_run(b == 2 ? kRegionBgB : kRegionObjB, 0, b, 8);
        break;
      case 4:  // E
        if (mst == 1) enter_run(kRegionBgA, 0, b, 4);
        if (mst == 2) enter_run(kRegionObjA, 0, b, 4);
        if (mst == 3) enter_run(kRegionTexPalette, 0, b, 4);
        if (mst == 4) enter_run(kRegionBgXpalA, 0, b, 2);
        break;
      case 5:
      case 6: {  // F, G
        // ofs 0, 1, 2, 3 become pages 0, 1, 4, 5.
        int p = (ofs & 1) + 4 * (ofs >> 1);
        if (mst == 1) enter(kRegionBgA, p, b, 0);
        if (mst == 2) enter(kRegionObjA, p, b, 0);
        if (mst == 3) enter(kRegionTexPalette, p, b, 0);
        if (mst == 4) enter(kRegionBgXpalA, ofs & 1, b, 0);
        if (mst == 5) enter(kRegionObjXpalA, 0, b, 0);
        break;
      }
      case 7:  // H
        // The same two pages are entered twice, so a write through page 0 shows at page 4 too.
        if (mst == 1) {
          enter_run(kRegionBgB, 0, b, 2);
          enter_run(kRegionBgB, 4, b, 2);
        }
        if (mst == 2) enter_run(kRegionBgXpalB, 0, b, 2);
        break;
      case 8:  // I
        if (mst == 1) enter(kRegionBgB, 2, b, 0);
        if (mst == 2)
          for (int p = 0; p < 8; ++p) enter(kRegionObjB, p, b, 0);
        if (mst == 3) enter(kRegionObjXpalB, 0, b, 0);
        break;
    }
  }
  // Only the low byte is replaced; the high byte keeps its value.
  io_set16(7, 0x04000240, static_cast<u16>((io_reg16(7, 0x04000240) & 0xFF00) | stat));
}

// Region and page of a guest VRAM address; false when the page is unmapped
// by address (LCDC pages above I's).
bool locate(int cpu, u32 address, int& region, int& page) {
  if (cpu != 9) {
    region = kRegionArm7;
    page = static_cast<int>((address >> 14) & 15);
    return true;
  }
  if (address & 0x800000u) {
    region = kRegionLcdc;
    page = static_cast<int>((address >> 14) & 63);
    return page < g_vram_pages[kRegionLcdc];
  }
  // Relies on the first four region numbers following address order: 0x06204000 gives region 1,
  // page 1.
  region = static_cast<int>((address >> 21) & 3);
  page = static_cast<int>((address >> 14) & static_cast<u32>(g_vram_pages[region] - 1));
  return true;
}

}  // namespace

// ---- display timing ----

void video_hblank(u64 when) {
  g_flags |= 2;
  if (g_dispstat[0] & 0x10) nds_irq_raise(9, 1);
  if (g_dispstat[1] & 0x10) nds_irq_raise(7, 1);
  // HBlank DMA stops outside the visible lines, while the HBlank interrupts above go on in every
  // line.
  if (g_vcount < kVisibleLines) dma_event(9, 2);
  // Counted from the due time, not the current time, so a late event does not shift later ones.
  nds_schedule(kEvHblank, when + kLineCycles);
}

void video_line(u64 when) {
  g_line_start = when;
  g_vcount = static_cast<u16>((g_vcount + 1) % kFrameLines);
  g_flags &= static_cast<u16>(~2u);
  u32 v = g_vcount;
  if (v < kVisibleLines) {
    gpu2d_line(static_cast<int>(v));
  } else if (v == kVblankLine) {
    g_flags = 1;
    gpu2d_capture();
    gpu2d_vblank();
    gx_vblank();
    nds_count_vblank();
    if (g_dispstat[0] & 0x08) nds_irq_raise(9, 0);
    dma_event(9, 1);
    if (g_dispstat[1] & 0x08) nds_irq_raise(7, 0);
    dma_event(7, 1);
  } else if (v == k3dLine) {
    gx_render_start();
  } else if (v == kLastLine) {
    g_flags = 0;
  }
  if ((g_dispstat[0] & 0x20) && match_line(g_dispstat[0]) == v) nds_irq_raise(9, 2);
  if ((g_dispstat[1] & 0x20) && match_line(g_dispstat[1]) == v) nds_irq_raise(7, 2);
  gx_line();
  nds_schedule(kEvLine, when + kLineCycles);
}

void video_reset() {
  g_vcount = 0;
  g_line_start = 0;
  nds_event_set(kEvHblank, video_hblank);
  nds_event_set(kEvLine, video_line);
  nds_schedule(kEvHblank, kHblankCycles);
  nds_schedule(kEvLine, kLineCycles);
  for (u8& c : g_cnt) c = 0;
  rebuild();
  gpu2d_reset();
  gx_reset();
  gpu2d_line(0);
}

u16 video_vcount() { return g_vcount; }

u16 video_dispstat(int cpu) {
  u16 d = g_dispstat[cpu_index(cpu)];
  u16 r = static_cast<u16>(g_flags | d);
  // Goes by the clock as well as the flag, so a read past the HBlank point sees the bit even if
  // the event has not run yet.
  if (nds_now() >= g_line_start + kHblankCycles) r |= 2;
  if (match_line(d) == g_vcount) r |= 4;
  return r;
}

// The mask drops status bits 0 to 2 and bit 6, so a guest write cannot fake the flags that
// video_dispstat ORs in.
void video_dispstat_write(int cpu, u16 value) { g_dispstat[cpu_index(cpu)] = value & 0xFFB8; }

// ---- VRAM ----

void vram_cnt_write(int bank, u8 value) {
  if (bank < 0 || bank >= kVramBanks || g_cnt[bank] == value) return;
  g_cnt[bank] = value;
  nds_trace("VRAMCNT_%c = %02X", 'A' + bank, value);
  rebuild();
}

u8* vram_bank(int bank) { return g_vram + kBankOff[bank]; }

u8* vram_page(int cpu, u32 address, int n) {
  int region, page;
  if (!locate(cpu, address, region, page)) return nullptr;
  VramPage const& p = g_vram_map[region][page];
  if (n < 0 || n >= p.count) return nullptr;
  return p.bank[n] + (address & 0x3FFF);
}

// Pages past the region's end read as zero here, whereas vram_region_page wraps them.
void vram_copy(int region, u8* out, u32 length) {
  for (u32 off = 0; off < length; off += kVramPageSize) {
    u32 n = length - off < kVramPageSize ? length - off : kVramPageSize;
    u32 page = off / kVramPageSize;
    VramPage const& p = g_vram_map[region][page < static_cast<u32>(g_vram_pages[region]) ? page : 0];
    if (p.count == 0 || page >= static_cast<u32>(g_vram_pages[region])) {
      std::memset(out + off, 0, n);
      continue;
    }
    std::memcpy(out + off, p.bank[0], n);
    for (int i = 1; i < p.count; ++i)
      for (u32 k = 0; k < n; ++k) out[off + k] |= p.bank[i][k];
  }
}
