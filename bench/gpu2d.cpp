// Milliseconds per drawn frame of both 2D engines (192 lines each):
//   gpu2d_ms_typical  four text backgrounds with scrolling, 32 small
//                     objects and alpha blending on engine A, two text
//                     backgrounds and 16 objects on engine B
//   gpu2d_ms_worst    every layer on in both engines (mode 2 with two
//                     affine backgrounds, windows, blending) and 128 large
//                     double-size affine objects per engine
// Each figure is the median of many frames on one core.
#include "video/gpu2d.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/mmio.h"
#include "video/video.h"

namespace {

void reg(u32 addr, u32 v) {
  io_set16(9, addr, static_cast<u16>(v));
  u32 off = addr - 0x04000000;
  if ((off & ~0x1000u) < 0x70) gpu2d_written(off);
}
void reg32(u32 addr, u32 v) {
  reg(addr, v & 0xFFFF);
  reg(addr + 2, v >> 16);
}

void setup_common() {
  std::memset(g_vram, 0, kVramSize);
  for (int b = 0; b < kVramBanks; ++b) vram_cnt_write(b, 0);
  for (u32 a = 0; a < 0x70; a += 2) {
    reg(0x04000000 + a, 0);
    reg(0x04001000 + a, 0);
  }
  io_set16(9, 0x04000304, 0x820F);
  vram_cnt_write(0, 0x81);  // A: engine A backgrounds
  vram_cnt_write(1, 0x82);  // B: engine A objects
  vram_cnt_write(2, 0x84);  // C: engine B backgrounds
  vram_cnt_write(3, 0x84);  // D: engine B objects
  // Tile data and maps full of varied, mostly opaque pixels.
  u32 x = 0x12345678;
  for (u32 i = 0; i < kVramSize; ++i) {
    x = x * 1103515245u + 12345u;
    g_vram[i] = static_cast<u8>(x >> 16);
  }
  for (int i = 0; i < 0x800; ++i) g_palette[i] = static_cast<u8>(i * 37);
  std::memset(g_oam, 0, 0x800);
  for (int i = 0; i < 256; ++i) g_oam[i * 8 + 1] = 0x02;  // hidden
}

void object(int index, u16 a0, u16 a1, u16 a2) {
  u8* p = g_oam + index * 8;
  std::memcpy(p, &a0, 2);
  std::memcpy(p + 2, &a1, 2);
  std::memcpy(p + 4, &a2, 2);
}

void setup_typical() {
  setup_common();
  reg32(0x04000000, 0x00011F10);  // mode 0, BG0-3, objects 1D
  reg(0x04000008, 0x1C00 | 3);
  reg(0x0400000A, 0x1D04 | 2);
  reg(0x0400000C, 0x1E84 | 1);  // 256 colours
  reg(0x0400000E, 0x1F08);
  reg(0x04000010, 13);
  reg(0x04000012, 7);
  reg(0x04000014, 200);
  reg(0x04000050, 0x0241);
  reg(0x04000052, 0x0A06);
  for (int i = 0; i < 32; ++i)
    object(i, static_cast<u16>((i * 23) % 180 | (i & 1) << 14), static_cast<u16>((i * 37) % 240 | 1 << 14),
           static_cast<u16>(i * 8 | (i & 3) << 10));
  reg32(0x04001000, 0x00011310);
  reg(0x04001008, 0x1E00);
  reg(0x0400100A, 0x1F01);
  for (int i = 0; i < 16; ++i)
    object(128 + i, static_cast<u16>((i * 41) % 180), static_cast<u16>((i * 53) % 240 | 1 << 14),
           static_cast<u16>(i * 4));
}

void setup_worst() {
  setup_common();
  for (u32 base : {0x04000000u, 0x04001000u}) {
    reg32(base, 0x0001FF12);  // mode 2, all layers, all windows, objects 1D
    reg(base + 0x08, 0x1800);
    reg(base + 0x0A, 0x1985);
    reg(base + 0x0C, 0x7A04 | 1);  // affine 256x256, wrap
    reg(base + 0x0E, 0xBB08 | 2);  // affine 512x512, wrap
    reg(base + 0x20, 200);
    reg(base + 0x22, 90);
    reg(base + 0x24, -90);
    reg(base + 0x26, 200);
    reg(base + 0x30, 300);
    reg(base + 0x36, 180);
    reg(base + 0x40, 0x20D0);
    reg(base + 0x44, 0x1090);
    reg(base + 0x42, 0xC040);
    reg(base + 0x46, 0x00C0);
    reg(base + 0x48, 0x3F3F);
    reg(base + 0x4A, 0x3F3F);
    reg(base + 0x50, 0x3F41);
    reg(base + 0x52, 0x0808);
  }
  // 128 objects per engine: 64x64, affine, double size (128x128 on screen).
  for (int e = 0; e < 2; ++e)
    for (int i = 0; i < 128; ++i)
      object(e * 128 + i, static_cast<u16>(0x0300 | (i * 13) % 192 | (i & 1) << 13),
             static_cast<u16>(3 << 14 | (i % 32) << 9 | ((i * 29) % 256 + 384) % 512),
             static_cast<u16>(i * 16 | (i & 3) << 10));
  for (int g = 0; g < 32; ++g) {
    i16 pa = static_cast<i16>(180 + g), pb = static_cast<i16>(-100 + g * 3);
    i16 params[4] = {pa, pb, static_cast<i16>(-pb), pa};
    for (int e = 0; e < 2; ++e)
      for (int k = 0; k < 4; ++k) std::memcpy(g_oam + e * 0x400 + g * 32 + k * 8 + 6, &params[k], 2);
  }
}

double median_frame_ms(int frames) {
  std::vector<double> t;
  for (int f = 0; f < frames; ++f) {
    auto a = std::chrono::steady_clock::now();
    gpu2d_vblank();
    for (int v = 0; v < kScreenHeight; ++v) gpu2d_line(v);
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

// With an argument ("typical" or "worst") only that figure is measured.
int main(int argc, char** argv) {
  bool all = argc < 2;
  g_2d_on = true;
  if (all || std::strcmp(argv[1], "typical") == 0) {
    setup_typical();
    median_frame_ms(20);
    std::printf("gpu2d_ms_typical: %.3f ms\n", median_frame_ms(300));
  }
  if (all || std::strcmp(argv[1], "worst") == 0) {
    setup_worst();
    median_frame_ms(5);
    std::printf("gpu2d_ms_worst: %.3f ms\n", median_frame_ms(60));
  }
  return 0;
}
