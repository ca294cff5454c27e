// Random registers, VRAM mappings and contents, palette and OAM drawn by
// both engines, captured and composed. Built with NDS_SANITIZE, any read
// or write outside guest memory or any undefined arithmetic fails the run;
// in every build the output words keep to their format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "machine/mmio.h"
#include "rng.h"
#include "scene.h"
#include "video/gpu2d.h"
#include "video/video.h"

namespace {

void fill(Rng& r, u8* p, size_t n) {
  for (size_t i = 0; i + 8 <= n; i += 8) {
    u64 v = r.next();
    std::memcpy(p + i, &v, 8);
  }
}

// Registers mostly random, with the bits that choose what is drawn biased
// towards drawing something.
void random_registers(Rng& r) {
  for (u32 base : {0x04000000u, 0x04001000u}) {
    for (u32 off = 0; off < 0x70; off += 2) {
      io_set16(9, base + off, static_cast<u16>(r.bits(16)));
      gpu2d_written(base - 0x04000000 + off);
    }
    u32 dispcnt = r.bits(32);
    if (r.bits(2)) dispcnt = (dispcnt & ~0x30000u) | 0x10000u;  // usually display mode 1
    if (r.bits(2)) dispcnt &= ~0x80u;                           // usually no forced blank
    io_set16(9, base, static_cast<u16>(dispcnt));
    io_set16(9, base + 2, static_cast<u16>(dispcnt >> 16));
  }
  io_set16(9, 0x04000304, static_cast<u16>(r.bits(16) | (r.bits(2) ? 0x0202 : 0)));
  u32 cap = r.bits(32);
  io_set16(9, 0x04000064, static_cast<u16>(cap));
  io_set16(9, 0x04000066, static_cast<u16>(cap >> 16));
  for (int b = 0; b < kVramBanks; ++b) vram_cnt_write(b, static_cast<u8>(r.bits(8) | (r.bits(2) ? 0x80 : 0)));
}

bool words_in_format(u32 const w[2]) {
  u32 mode = (w[0] >> 24) & 3;
  if (w[0] & ~0x0703FFFFu) return false;
  if (mode == 3 || ((w[0] >> 26) & 1 && mode != 1)) return false;
  if (w[1] & ~0x7F7F1F1Fu) return false;
  if (((w[1] >> 26) & 31) > 16 || (w[1] & 31) > 16 || ((w[1] >> 8) & 31) > 16 || ((w[1] >> 16) & 31) > 16)
    return false;
  return true;
}

TEST(Gpu2dFuzz, RandomStateStaysInsideGuestMemory) {
  Rng r{0x9E3779B97F4A7C15ull};
  auto start = std::chrono::steady_clock::now();
  int frames = 0;
  for (; frames < 400; ++frames) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    scene_reset();
    fill(r, g_vram, kVramSize);
    fill(r, g_palette, 0x800);
    fill(r, g_oam, 0x800);
    random_registers(r);
    g_2d_on = r.bits(3) != 0;
    scene_draw();
    gpu2d_capture();
    // A second frame over the state the first one left (captured banks).
    random_registers(r);
    scene_draw();
    gpu2d_capture();
    u32 sum = 0;
    for (int e = 0; e < 2; ++e)
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
          u32 const* w = g_2d[e][y][x];
          ASSERT_TRUE(words_in_format(w)) << "frame " << frames << " engine " << e << " (" << x << ", " << y
                                          << "): " << std::hex << w[0] << " " << w[1];
          sum += gpu2d_compose(w, r.bits(23));
        }
    ASSERT_NE(sum, 1u);  // keeps the composition from being optimised away
  }
  g_2d_on = true;
  EXPECT_GE(frames, 20);
}

TEST(Gpu2dFuzz, ComposeOfAnyWordsStaysInRange) {
  Rng r{12345};
  for (int i = 0; i < 200000; ++i) {
    u32 w[2] = {r.bits(32), r.bits(32)};
    u32 c = gpu2d_compose(w, r.bits(32));
    ASSERT_EQ(c & 0xFF000000u, 0u) << std::hex << w[0] << " " << w[1];
  }
}

}  // namespace
