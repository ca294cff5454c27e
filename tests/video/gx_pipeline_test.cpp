// The geometry engine's arithmetic through its registers: matrix commands,
// the test commands, lighting, texture coordinates, clipping (by hand and
// as a property over random polygons) and the products that need more
// than 64 bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gx_harness.h"
#include "rng.h"

using namespace gxh;

namespace {

using i128 = __int128;

Rng g_rng{0x9E3779B97F4A7C15ull};
u64 next() { return g_rng.next(); }

std::vector<i32> clip_matrix() {
  std::vector<i32> m;
  for (u32 a = 0x04000640; a < 0x04000680; a += 4) m.push_back(static_cast<i32>(read(a)));
  return m;
}

TEST(GxMatrices, CommandsOnTheClipAndVectorMatrices) {
  reset();
  // projection: scale (2, 3, 1); position: 4x3 load with a translation; clip = pos x proj
  cmd(MTX_MODE, {0});
  cmd(MTX_SCALE, {8192, 12288, 4096});
  cmd(MTX_MODE, {1});
  cmd(MTX_LOAD_4x3, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096, 100, 200, 300});
  EXPECT_EQ(clip_matrix(),
            (std::vector<i32>{8192, 0, 0, 0, 0, 12288, 0, 0, 0, 0, 4096, 0, 200, 600, 300, 4096}));
  // MTX_MULT_4x4: the row (1, 1, 0, 0) x pos puts the sum of rows 0 and 1 into row 0
  cmd(MTX_MULT_4x4, {4096, 4096, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096});
  EXPECT_EQ(clip_matrix()[0], 8192);
  EXPECT_EQ(clip_matrix()[1], 12288);
  // MTX_MULT_3x3 with a half on the diagonal leaves the translation row
  cmd(MTX_MULT_3x3, {2048, 0, 0, 0, 2048, 0, 0, 0, 2048});
  EXPECT_EQ(clip_matrix(),
            (std::vector<i32>{4096, 6144, 0, 0, 0, 6144, 0, 0, 0, 0, 2048, 0, 200, 600, 300, 4096}));
  // MTX_TRANS adds x rows: row 3 += 1 * row 0
  cmd(MTX_TRANS, {4096, 0, 0});
  EXPECT_EQ(clip_matrix()[12], 4296);
  EXPECT_EQ(clip_matrix()[13], 6744);

  // mode 2: MTX_SCALE leaves the vector matrix, MTX_MULT_3x3 changes both
  cmd(MTX_MODE, {2});
  cmd(MTX_IDENTITY);
  cmd(MTX_SCALE, {8192, 8192, 8192});
  EXPECT_EQ(read(0x04000680), 4096u);
  EXPECT_EQ(clip_matrix()[0], 16384);
  cmd(MTX_MULT_3x3, {0, 4096, 0, 4096, 0, 0, 0, 0, 4096});  // swap x and y
  EXPECT_EQ(read(0x04000680), 0u);
  EXPECT_EQ(read(0x04000684), 4096u);
  EXPECT_EQ(read(0x0400068C), 4096u);
  EXPECT_EQ(read(0x040006A0), 4096u);
  // mode 3 touches the texture matrix only
  cmd(MTX_MODE, {3});
  cmd(MTX_SCALE, {0, 0, 0});
  EXPECT_EQ(clip_matrix()[1], 24576);
  // a push and a pop bring back both position and vector matrices
  cmd(MTX_MODE, {2});
  cmd(MTX_PUSH);
  cmd(MTX_IDENTITY);
  cmd(MTX_MODE, {1});
  cmd(MTX_POP, {1});
  EXPECT_EQ(clip_matrix()[1], 24576);
  EXPECT_EQ(read(0x04000684), 4096u);
}

// Four products of full 32-bit numbers overflow a signed 64-bit sum; the
// bits kept after the shift are those of the exact sum.
TEST(GxMatrices, ProductsOfFullRangeElementsKeepTheExactLowBits) {
  for (int round = 0; round < 200; ++round) {
    reset();
    i32 p[16], q[16];
    for (i32& v : p) v = static_cast<i32>(next() | 0x40000000u);  // large in magnitude
    for (i32& v : q) v = static_cast<i32>(next() | 0x40000000u);
    load_matrix(0, p);
    cmd(MTX_MODE, {1});
    for (i32 v : q) cmd(MTX_LOAD_4x4, {static_cast<u32>(v)});  // one port write per word
    std::vector<i32> got = clip_matrix();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        i128 s = 0;
        for (int k = 0; k < 4; ++k) s += i128{q[i * 4 + k]} * p[k * 4 + j];
        ASSERT_EQ(got[i * 4 + j], static_cast<i32>(static_cast<u32>(static_cast<u64>(s >> 12)))) << round;
      }
  }
}

TEST(GxTests, PositionVectorAndBoxTests) {
  reset();
  cmd(MTX_MODE, {1});
  cmd(MTX_TRANS, {4096, 0, 0});
  cmd(POS_TEST, {pack_xy(1024, -2048), 512});
  EXPECT_EQ(static_cast<i32>(read(0x04000620)), 1024 + 4096);
  EXPECT_EQ(static_cast<i32>(read(0x04000624)), -2048);
  EXPECT_EQ(static_cast<i32>(read(0x04000628)), 512);
  EXPECT_EQ(static_cast<i32>(read(0x0400062C)), 4096);

  // VEC_TEST: 13-bit results widened to 16 bits, by the vector matrix only
  struct Vec {
    u32 scale, vector;
    u32 xy, z;
  } const vecs[] = {
      {4096, 256 | (0x3FFu & -256u) << 10 | 0x1FFu << 20, 0xF8000800, 0x0FF8},
      {8192, 256, 0x0000F000, 0},  // 2.0 has bit 12 set: it reads as -2.0
  };
  for (Vec const& v : vecs) {
    reset();
    cmd(MTX_MODE, {2});
    cmd(MTX_MULT_3x3, {v.scale, 0, 0, 0, v.scale, 0, 0, 0, v.scale});
    cmd(MTX_MODE, {1});
    cmd(MTX_SCALE, {0, 0, 0});  // the position matrix plays no part
    cmd(VEC_TEST, {v.vector});
    EXPECT_EQ(read(0x04000630), v.xy) << v.scale;
    EXPECT_EQ(read(0x04000634), v.z) << v.scale;
  }

  // BOX_TEST under identity matrices: the view volume is +-4096 in x, y, z
  struct Box {
    i32 x, y, z, w, h, d;
    u32 visible;
  } const boxes[] = {
      {-1024, -1024, -1024, 2048, 2048, 2048, 1},     // inside
      {5000, 0, 0, 1000, 1000, 1000, 0},              // right of the volume
      {-8192, -8192, -8192, 16384, 16384, 16384, 0},  // around all of it: every face outside
      {3000, 3000, 3000, 3000, 3000, 3000, 1},        // one corner inside
      {-1024, -1024, -8000, 2048, 2048, 2000, 0},     // before the near plane
  };
  reset();
  for (Box const& b : boxes) {
    cmd(BOX_TEST, {pack_xy(b.x, b.y), pack_xy(b.z, b.w), pack_xy(b.h, b.d)});
    EXPECT_EQ((read(kGxstat) >> 1) & 1, b.visible) << b.x << "," << b.y << "," << b.z;
  }
}

// One vertex after the given set-up, with a NORMAL (or a TEXCOORD) before it.
GxVertex vertex_after(void (*setup)()) {
  reset();
  for (u32 i = 0; i < 4; ++i) {
    cmd(LIGHT_VECTOR, {i << 30});
    cmd(LIGHT_COLOR, {i << 30});
  }
  cmd(DIF_AMB, {0});
  cmd(SPE_EMI, {0});
  begin(0, kBothFaces | 0x0F);  // all four lights
  setup();
  vtx16(0, 0);
  vtx16(0, 1024);
  vtx16(1024, 0);
  return frame().verts.at(0);
}

TEST(GxLighting, NormalsLitByTheFourLights) {
  struct Lit {
    char const* name;
    void (*setup)();
    float r, g, b;
  } const cases[] = {
      {"no light bits: the emission colour",
       [] {
         cmd(POLYGON_ATTR, {kBothFaces});
         cmd(BEGIN_VTXS, {0});
         cmd(SPE_EMI, {(1u | 2u << 5 | 3u << 10) << 16});
         cmd(LIGHT_COLOR, {0x7FFF});
         cmd(NORMAL, {0x1FFu << 20});
       },
       1.9375f, 2.9375f, 3.9375f},
      {"ambient and diffuse, the normal half-way towards the light",
       [] {
         cmd(LIGHT_VECTOR, {0x200u << 20});  // (0, 0, -1)
         cmd(LIGHT_COLOR, {0x7FFF});
         cmd(DIF_AMB, {31u | 16u << 5 | (4u | 4u << 5 | 4u << 10) << 16});
         cmd(SPE_EMI, {31u | 31u << 5 | 31u << 10 | (1u | 2u << 5 | 3u << 10) << 16});
         cmd(NORMAL, {256u << 20});  // (0, 0, 0.5)
       },
       19.9375f, 12.9375f, 6.9375f},
      {"specular near the half vector",
       [] {
         cmd(LIGHT_VECTOR, {0x200u << 20});
         cmd(LIGHT_COLOR, {0x7FFF});
         cmd(SPE_EMI, {31u | 16u << 10});
         cmd(NORMAL, {500u << 20});
       },
       27.9375f, 0.0f, 14.9375f},
      {"specular through the shininess table",
       [] {
         u32 table[32] = {};
         table[29] = 10;  // entry 116 for the level 232
         gx_write(kFifo, SHININESS, 4);
         for (u32 w : table) gx_write(kFifo, w, 4);
         cmd(LIGHT_VECTOR, {0x200u << 20});
         cmd(LIGHT_COLOR, {0x7FFF});
         cmd(SPE_EMI, {31u | 16u << 10 | 0x8000});
         cmd(NORMAL, {500u << 20});
       },
       1.9375f, 0.0f, 0.0f},
      {"two lights add up and stop at 31",
       [] {
         for (u32 i : {0u, 1u}) {
           cmd(LIGHT_VECTOR, {0x200u << 20 | i << 30});
           cmd(LIGHT_COLOR, {0x7FFF | i << 30});
         }
         cmd(DIF_AMB, {31u | 31u << 5 | 31u << 10 | 0x8000});  // and the vertex colour, replaced next
         cmd(SPE_EMI, {(10u | 10u << 5 | 10u << 10) << 16});
         cmd(NORMAL, {256u << 20});
       },
       31.9375f, 31.9375f, 31.9375f},
  };
  for (Lit const& c : cases) {
    GxVertex v = vertex_after(c.setup);
    EXPECT_EQ(v.r, c.r) << c.name;
    EXPECT_EQ(v.g, c.g) << c.name;
    EXPECT_EQ(v.b, c.b) << c.name;
  }
}

TEST(GxTexcoords, TheFourTransformationModes) {
  struct Tc {
    char const* name;
    void (*setup)();
    float s, t;
  } const cases[] = {
      {"mode 0: as given", [] { cmd(TEXCOORD, {pack_xy(16 * 16 + 8, -4 * 16)}); }, 16.5f, -4.0f},
      {"mode 1: through the texture matrix at TEXCOORD",
       [] {
         cmd(MTX_MODE, {3});
         cmd(MTX_SCALE, {8192, 2048, 4096});
         cmd(TEXIMAGE_PARAM, {1u << 30});
         cmd(TEXCOORD, {pack_xy(16 * 16, 4 * 16)});
       },
       32.0f, 2.0f},
      {"mode 2: from the normal",
       [] {
         cmd(MTX_MODE, {3});
         cmd(MTX_SCALE, {1 << 20, 1 << 20, 4096});
         cmd(TEXIMAGE_PARAM, {2u << 30});
         cmd(TEXCOORD, {pack_xy(16, 32)});
         cmd(NORMAL, {511u | 0x3FFu << 10});  // x = 511/512, y = -1/512
       },
       16.9375f, 1.9375f},
      {"mode 3: from the vertex",
       [] {
         cmd(MTX_MODE, {3});
         cmd(MTX_SCALE, {1 << 20, 1 << 20, 4096});
         cmd(TEXIMAGE_PARAM, {3u << 30});
         cmd(TEXCOORD, {pack_xy(16, 32)});
       },
       5.0f, 10.0f},
  };
  for (Tc const& c : cases) {
    reset();
    cmd(TEXIMAGE_PARAM, {0});
    begin(0);
    c.setup();
    vtx16(1024, 2048);
    vtx16(0, 1024);
    vtx16(1024, 0);
    GxVertex v = frame().verts.at(0);
    EXPECT_EQ(v.s, c.s) << c.name;
    EXPECT_EQ(v.t, c.t) << c.name;
  }
}

TEST(GxClipping, PlanesFarRuleAndFacing) {
  struct Clip {
    char const* name;
    std::string (*run)();
    char const* want;
  } const cases[] = {
      {"a triangle over all four sides becomes a hexagon",
       [] {
         begin(0);
         vtx16(0, 8192);
         vtx16(-8192, -8192);
         vtx16(8192, -8192);
         return screens(frame());
       },
       "[64,0 0,96 0,192 256,192 256,96 192,0]"},
      {"a triangle wholly outside one plane is dropped",
       [] {
         begin(0);
         vtx16(5000, 0);
         vtx16(6000, 1000);
         vtx16(7000, 0);
         return std::to_string(frame().polys.size());
       },
       "0"},
      {"beyond the far plane: dropped, or clipped with POLYGON_ATTR bit 12",
       [] {
         begin(0);
         vtx16(0, 2048, 8192);
         vtx16(-2048, -2048);
         vtx16(2048, -2048);
         begin(0, kBothFaces | 0x1000);
         vtx16(0, 2048, 8192);
         vtx16(-2048, -2048);
         vtx16(2048, -2048);
         return screens(frame());
       },
       "[96,96 64,144 192,144 160,96]"},
  };
  for (Clip const& c : cases) {
    reset();
    EXPECT_EQ(c.run(), c.want) << c.name;
  }
}

// Vertices with 33-bit differences: the cross product needs more than 64
// bits before the engine scales it down.
TEST(GxClipping, FacingOfPolygonsWithFullRangeCoordinates) {
  reset();
  load_matrix(0, {0x7FFFFFFF, 0, 0, 0, 0, 0x7FFFFFFF, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 0x7FFFFFFF});
  for (u32 face : {0x80u, 0x40u}) {
    cmd(POLYGON_ATTR, {0x001F0000 | face});
    cmd(BEGIN_VTXS, {0});
    vtx16(0, 4096);
    vtx16(-4096, -4096);
    vtx16(4096, -4096);
  }
  Render3dJob const& j = frame();
  ASSERT_EQ(j.polys.size(), 1u);
  EXPECT_EQ(j.polys[0].attr & 0xC0, 0x80u);  // the front face, as under small coordinates
  EXPECT_EQ(screens(j), "[128,0 0,192 256,192]");
}

// Random polygons, both faces drawn, far plane clipped: every stored
// polygon has 3 to 10 vertices inside the view volume, and every vertex is
// an original one or lies exactly on a plane. Run with moderate clip
// coordinates (many crossings) and with the full 32-bit range (products of
// the clip interpolation beyond 64 bits).
TEST(GxClipping, ClippedPolygonsStayInsideAndLandOnThePlanes) {
  for (int range : {0, 1}) {
    int stored = 0, clipped = 0;
    for (int round = 0; round < 3000; ++round) {
      reset();
      i32 m[16];
      for (i32& v : m) v = range ? static_cast<i32>(next()) : static_cast<i32>(next() % 8192) - 4096;
      if (!range) {
        for (int k : {3, 7, 11}) m[k] /= 8;  // w mostly positive
        m[15] = 2048 + static_cast<i32>(next() % 4096);
      }
      load_matrix(0, m);
      int n = 3 + static_cast<int>(next() % 2);
      begin(n == 3 ? 0 : 1, kBothFaces | 0x1000);
      i16 in[4][3];
      for (int i = 0; i < n; ++i) {
        for (auto& c : in[i]) c = static_cast<i16>(next());
        vtx16(in[i][0], in[i][1], in[i][2]);
      }
      // the clip coordinates of the originals, as the engine computes them
      i64 orig[4][4];
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 4; ++j) {
          i64 s = i64{in[i][0]} * m[j] + i64{in[i][1]} * m[4 + j] + i64{in[i][2]} * m[8 + j];
          orig[i][j] = static_cast<i32>(static_cast<u32>(m[12 + j]) + static_cast<u32>(s >> 12));
        }
      Render3dJob const& job = frame();
      ASSERT_LE(job.polys.size(), 1u);
      if (job.polys.empty()) continue;
      ++stored;
      GxPoly const& p = job.polys[0];
      ASSERT_GE(p.count, 3u);
      ASSERT_LE(p.count, 10u);
      ASSERT_EQ(p.first + p.count, job.verts.size());
      if (p.count != static_cast<u32>(n)) ++clipped;
      for (u32 k = 0; k < p.count; ++k) {
        GxVertex const& v = job.verts[p.first + k];
        i64 c[3] = {v.x, v.y, v.z}, w = v.w;
        for (i64 a : c)
          ASSERT_LE(a < 0 ? -a : a, w) << "range " << range << " round " << round << " vertex " << k;
        bool original = false;
        for (int i = 0; i < n; ++i)
          original =
              original || (orig[i][0] == v.x && orig[i][1] == v.y && orig[i][2] == v.z && orig[i][3] == v.w);
        bool on_plane = c[0] == w || c[0] == -w || c[1] == w || c[1] == -w || c[2] == w || c[2] == -w;
        ASSERT_TRUE(original || on_plane) << "range " << range << " round " << round << " vertex " << k;
      }
    }
    EXPECT_GT(stored, 100) << range;
    EXPECT_GT(clipped, 50) << range;
  }
}

}  // namespace
