// Random words on every geometry port, GXSTAT and the 3D registers, with
// line events, swaps and jobs among them. Built with NDS_SANITIZE, any
// access outside the engine's arrays or any undefined arithmetic fails the
// run; in every build the lists keep to the DS limits and the job's
// records agree with its vertices.
#include <gtest/gtest.h>

#include <algorithm>

#include "gx_harness.h"
#include "rng.h"

using namespace gxh;

namespace {

// Mostly words that mean something: small coordinates and matrix elements
// around 1.0, face bits set; sometimes anything at all.
u32 word(Rng& r) {
  switch (r.bits(2)) {
    case 0:
      return r.bits(32);
    case 1:
      return pack_xy(static_cast<i32>(r.bits(14)) - 8192, static_cast<i32>(r.bits(14)) - 8192);
    case 2:
      return static_cast<u32>(static_cast<i32>(r.bits(13)) - 4096 + (r.bits(1) ? 4096 : 0));
    default:
      return r.bits(32) | 0x001F00C0;
  }
}

void check_job(Render3dJob const& j) {
  ASSERT_LE(j.polys.size(), 2048u);
  ASSERT_LE(j.verts.size(), 6144u);
  u32 total = 0;
  for (GxPoly const& p : j.polys) {
    ASSERT_GE(p.count, 3u);
    ASSERT_LE(p.count, 10u);
    ASSERT_LE(p.first + p.count, j.verts.size());
    total += p.count;
    i32 lo = 192, hi = 0;
    for (u32 k = 0; k < p.count; ++k) {
      lo = std::min<i32>(lo, j.verts[p.first + k].iy);
      hi = std::max<i32>(hi, j.verts[p.first + k].iy);
    }
    ASSERT_EQ(p.key,
              static_cast<u32>(std::clamp(hi, 0, 255)) << 8 | static_cast<u32>(std::clamp(lo, 0, 255)));
  }
  ASSERT_EQ(total, j.verts.size());
}

TEST(GxFuzz, RandomWordsOnThePorts) {
  Rng r{0x243F6A8885A308D3ull};
  reset();
  int jobs = 0;
  size_t most = 0;
  for (int step = 0; step < 300000; ++step) {
    u32 pick = r.bits(8);
    if (pick < 120) {
      // a command port, its parameters following
      u32 command = 0x10 + r.bits(7) % 0x70;
      int n =
          command == SWAP_BUFFERS ? 1 : 1 + static_cast<int>(r.bits(4));  // a swap a frame at most, mostly
      for (int k = 0; k < n; ++k) gx_write(kFifo + command * 4, word(r), 4);
    } else if (pick < 230) {
      gx_write(kFifo + 4 * r.bits(4), r.bits(3) ? word(r) : r.bits(32), r.bits(4) ? 4 : 2);
    } else if (pick < 236) {
      gx_write(0x04000320 + 2 * r.bits(9), r.bits(16), 2);
    } else if (pick < 240) {
      gx_write(kGxstat + 2 * r.bits(1), r.bits(16) & (r.bits(1) ? 0x8000u : 0xC000u), 2);
    } else if (pick < 246) {
      (void)gx_read(0x04000320 + 4 * r.bits(9), 4);
      gx_line();
    } else if (pick < 248) {
      // back to matrices under which the coordinates above are on the screen
      for (u32 mode : {0u, 2u}) {
        gx_write(kFifo + MTX_MODE * 4, mode, 4);
        gx_write(kFifo + MTX_IDENTITY * 4, 0, 4);
      }
      gx_write(kFifo + POLYGON_ATTR * 4, word(r) | 0x001F00C0, 4);
      gx_write(kFifo + BEGIN_VTXS * 4, r.bits(2), 4);
      for (int k = 0; k < 1500; ++k) {
        gx_write(kFifo + VTX_16 * 4, word(r), 4);
        gx_write(kFifo + VTX_16 * 4, word(r), 4);
      }
    } else {
      g_2d_on = r.bits(3) != 0;
      if (r.bits(2) && !(read(kGxstat) & 1u << 27)) gx_write(kFifo + SWAP_BUFFERS * 4, r.bits(2), 4);
      gx_vblank();
      gx_render_start();
      if (g_2d_on) {
        ++jobs;
        most = std::max(most, gx_job().polys.size());
        check_job(gx_job());
        if (HasFatalFailure()) return;
      }
      u32 count = read(kRamCount);
      ASSERT_LE(count & 0xFFFF, 2048u);
      ASSERT_LE(count >> 16, 6144u);
    }
  }
  g_2d_on = true;
  EXPECT_GT(jobs, 100);
  EXPECT_GT(most, 1000u);
  EXPECT_NE(io_reg16(9, kDisp3dcnt) & 0x2000, 0);  // the lists were full at times
  gx_write(kGxstat, 0, 4);
}

}  // namespace
