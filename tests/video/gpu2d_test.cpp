// Output words and composition of the 2D engines where the picture alone
// cannot show them: the 3D layer words, the composition rules, when lines
// are drawn, the affine reference points and display capture.
#include "video/gpu2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/mmio.h"
#include "scene.h"
#include "video/gpu2d_line.h"
#include "video/video.h"

namespace {

u32 rgb6(u32 r, u32 g, u32 b) { return r | g << 6 | b << 12; }

struct ComposeCase {
  char const* what;
  u32 w0, w1, p3d, want;
};

constexpr u32 kA31 = 31u << 18, kA15 = 15u << 18, kA5 = 5u << 18;

ComposeCase const kCompose[] = {
    {"plain 2D colour", 63, 0, 0, 0xFF0000},
    {"6-bit to 8-bit", rgb6(10, 33, 1), 0, 0, 0x288604},
    {"3D on top, transparent: the colour below", 1u << 24 | rgb6(0, 32, 0), 0, rgb6(0, 0, 63), 0x008200},
    {"3D on top, opaque: the 3D colour", 1u << 24 | rgb6(63, 0, 0), 0, kA31 | rgb6(0, 0, 63), 0x0000FF},
    {"3D on top blended by its alpha", 1u << 24 | 1u << 26 | rgb6(63, 0, 0), 0, kA15 | rgb6(0, 0, 63),
     0x7D007D},
    {"3D brightened", 1u << 24, 2u << 21 | 8u << 16, kA31, 0x7D7D7D},
    {"3D darkened fully", 1u << 24, 3u << 21 | 16u << 16, kA31 | rgb6(63, 63, 63), 0x000000},
    {"3D brightness mode 1 does nothing", 1u << 24, 1u << 21 | 8u << 16, kA31 | rgb6(63, 63, 63), 0xFFFFFF},
    {"2D over 3D, 3D transparent: unblended", 2u << 24 | rgb6(63, 0, 0), 8u << 8 | 8u, rgb6(0, 0, 63),
     0xFF0000},
    {"2D over 3D blended", 2u << 24 | rgb6(63, 0, 0), 8u << 8 | 8u, kA5 | rgb6(0, 0, 63), 0x820082},
    {"2D over 3D, EVA above 16 counts as 16", 2u << 24 | rgb6(63, 0, 0), 31u, kA5, 0xFF0000},
    {"3D ignored in mode 0", rgb6(63, 0, 0), 0, kA31 | rgb6(0, 63, 0), 0xFF0000},
    {"master brighter 16", 0, 1u << 24 | 16u << 26, 0, 0xFFFFFF},
    {"master darker 8", rgb6(63, 63, 63), 2u << 24 | 8u << 26, 0, 0x828282},
    {"master mode 3 does nothing", rgb6(63, 63, 63), 3u << 24 | 16u << 26, 0, 0xFFFFFF},
    {"master brightness after the 3D", 1u << 24, 2u << 24 | 16u << 26, kA31 | rgb6(63, 63, 63), 0x000000},
};

TEST(Gpu2dCompose, Rules) {
  for (ComposeCase const& c : kCompose) {
    u32 words[2] = {c.w0, c.w1};
    EXPECT_EQ(gpu2d_compose(words, c.p3d), c.want) << c.what;
  }
}

class Gpu2d : public testing::Test {
 protected:
  void SetUp() override { scene_reset(); }
  void run(char const* commands) { ASSERT_EQ(scene_commands(commands), ""); }
  static u32 w0(int e, int y, int x) { return g_2d[e][y][x][0]; }
  static u32 w1(int e, int y, int x) { return g_2d[e][y][x][1]; }
};

// Engine A with BG0 as the 3D layer (priority 1) and a red BG1 rectangle
// (priority 0) in the left half of rows 0-7; backdrop blue.
constexpr char k3dSetup[] = R"(
vramcnt A 0x81
vramcnt B 0x82
io32 0x04000000 0x00011308
io 0x04000008 0x0001
io 0x0400000A 0x1F00
tiles 0x06000020 4 8 8 1d solid 1
map 0x0600F800 0 0 16 1 1 0
pal 0x000 0,0,31 31,0,0
)";

TEST_F(Gpu2d, ThreeDOnTopOverTheBackdropAsSecondTarget) {
  run(k3dSetup);
  run("io 0x04000050 0x2000\n");
  scene_draw();
  // Right half: the 3D layer over the backdrop, the backdrop a second target.
  EXPECT_EQ(w0(0, 0, 200), 1u << 24 | 1u << 26 | rgb6(0, 0, 62));
  EXPECT_EQ(w1(0, 0, 200), 0u);
  // Left half: BG1 over the 3D layer, a plain pixel.
  EXPECT_EQ(w0(0, 0, 10), rgb6(62, 0, 0));
  // Without the backdrop as second target: mode 1 without the blend bit.
  run("io 0x04000050 0x0000\n");
  scene_draw();
  EXPECT_EQ(w0(0, 0, 200), 1u << 24 | rgb6(0, 0, 62));
  // Rows without BG1 and engine B never carry 3D modes.
  EXPECT_EQ(w0(1, 0, 200) >> 24, 0u);
}

TEST_F(Gpu2d, ThreeDBrightnessWords) {
  run(k3dSetup);
  run("io 0x04000050 0x0081\nio 0x04000054 7\nio 0x0400006C 0x801F\n");
  scene_draw();
  u32 m = 2u << 24 | 16u << 26;  // factor 31 counts as 16
  EXPECT_EQ(w1(0, 0, 200), m | 2u << 21 | 7u << 16);
  // BG0 not a first target: no 3D brightness.
  run("io 0x04000050 0x00C2\n");
  scene_draw();
  EXPECT_EQ(w1(0, 0, 200), m);
  // Effects switched off by a window (WINOUT without bit 5).
  run("io 0x04000050 0x00C1\nio32 0x04000000 0x00017308\nio 0x0400004A 0x001F\n");
  scene_draw();
  EXPECT_EQ(w1(0, 0, 200), m);
}

TEST_F(Gpu2d, TwoDOverThreeDBlendsLater) {
  run(k3dSetup);
  run("io 0x04000050 0x0142\nio 0x04000052 0x0A06\n");
  scene_draw();
  EXPECT_EQ(w0(0, 0, 10), 2u << 24 | rgb6(62, 0, 0));
  EXPECT_EQ(w1(0, 0, 10), 10u << 8 | 6u);
  // A bitmap object with alpha 5 over the 3D layer: factors 6 and 10.
  run(R"(
io 0x04000050 0x0100
bitmap 0x06400000 128 8 16 solid 0xFFFF
oam 0 0x0C40 0x0010 0x5000
)");
  scene_draw();
  EXPECT_EQ(w0(0, 64, 20), 2u << 24 | rgb6(62, 62, 62));
  EXPECT_EQ(w1(0, 64, 20), 10u << 8 | 6u);
}

TEST_F(Gpu2d, BlankLinesCarryTheMasterBrightness) {
  run("io32 0x04000000 0x00010180\nio 0x0400006C 0x4014\nio 0x04000304 0x800F\nio 0x0400106C 0x8003\n");
  scene_draw();
  EXPECT_EQ(w0(0, 100, 100), 0x3FFFFu);
  EXPECT_EQ(w1(0, 100, 100), 1u << 24 | 16u << 26);
  EXPECT_EQ(w0(1, 100, 100), 0x3FFFFu);
  EXPECT_EQ(w1(1, 100, 100), 2u << 24 | 3u << 26);
}

// A semi-transparent object blends with what is below it: BG0 (not a
// second target) on line 0, the backdrop (a second target) on line 1 once
// BG0 is switched off, then on line 2 nothing at all over the backdrop.
TEST_F(Gpu2d, ObjectOverTheBackdropOnALineWithoutBackgrounds) {
  run(R"(
vramcnt A 0x81
vramcnt B 0x82
io32 0x04000000 0x00011110
io 0x04000008 0x1F00
tiles 0x06000020 4 8 8 1d solid 1
map 0x0600F800 0 0 32 24 1 0
pal 0x000 0,0,31 31,0,0
pal 0x200 0 0,31,0
tiles 0x06400000 4 8 8 1d solid 1
oam 0 0x0400 0x0010 0x0000
io 0x04000050 0x2040
io 0x04000052 0x0808
)");
  gpu2d_vblank();
  gpu2d_line(0);
  EXPECT_EQ(w0(0, 0, 20), rgb6(0, 62, 0));
  EXPECT_EQ(w0(0, 0, 100), rgb6(62, 0, 0));
  run("io32 0x04000000 0x00011010\n");
  gpu2d_line(1);
  EXPECT_EQ(w0(0, 1, 20), rgb6(0, 31, 31));
  EXPECT_EQ(w0(0, 1, 100), rgb6(0, 0, 62));
  run("io32 0x04000000 0x00010010\n");
  gpu2d_line(2);
  EXPECT_EQ(w0(0, 2, 20), rgb6(0, 0, 62));
}

TEST_F(Gpu2d, LinesDrawnOnlyWhenAPictureOrACaptureNeedsThem) {
  run("io32 0x04000000 0x00010000\npal 0x000 31,0,0\n");
  scene_draw();
  ASSERT_EQ(w0(0, 50, 0), rgb6(62, 0, 0));
  run("pal 0x000 0,31,0\n");
  g_2d_on = false;
  scene_draw();
  EXPECT_EQ(w0(0, 50, 0), rgb6(62, 0, 0)) << "kept the last drawn picture";
  // A capture latched at line 0 makes the lines drawn.
  run("io32 0x04000064 0x80000000\n");
  scene_draw();
  EXPECT_EQ(w0(0, 50, 0), rgb6(0, 62, 0));
  gpu2d_capture();
  g_2d_on = true;
}

TEST_F(Gpu2d, CaptureLatchedAtLineZeroOnly) {
  run("vramcnt A 0x81\nio32 0x04000000 0x00010000\npal 0x000 31,0,0\n");
  gpu2d_vblank();
  gpu2d_line(0);
  // Enabled after line 0: this frame captures nothing.
  run("io32 0x04000064 0x80030000\n");
  for (int v = 1; v < kScreenHeight; ++v) gpu2d_line(v);
  gpu2d_capture();
  EXPECT_EQ(vram_bank(3)[0], 0);
  EXPECT_EQ(io_reg16(9, 0x04000066) & 0x8000, 0x8000) << "still pending";
  // The next frame does.
  scene_draw();
  gpu2d_capture();
  u16 px;
  std::memcpy(&px, vram_bank(3), 2);
  EXPECT_EQ(px, 0x801F);
  EXPECT_EQ(io_reg16(9, 0x04000066) & 0x8000, 0);
}

TEST_F(Gpu2d, CaptureLeavesOutMasterBrightnessAndSetsBit15) {
  run(R"(
io32 0x04000000 0x00010000
io 0x0400006C 0x8010
pal 0x000 31,16,8
io32 0x04000064 0x80310000
)");
  scene_draw();
  gpu2d_capture();
  u8 const* d = vram_bank(1);
  u16 first, last;
  std::memcpy(&first, d, 2);
  std::memcpy(&last, d + (256 * 192 - 1) * 2, 2);
  EXPECT_EQ(first, 0x8000 | 31 | 16 << 5 | 8 << 10);
  EXPECT_EQ(last, first);
  u16 beyond;
  std::memcpy(&beyond, d + 256 * 192 * 2, 2);
  EXPECT_EQ(beyond, 0);
}

TEST_F(Gpu2d, CaptureSourceBFromMainMemoryReadsZero) {
  std::memset(vram_bank(0), 0xFF, 0x20000);
  run(R"(
io32 0x04000000 0x00010000
io32 0x04000064 0xA2320000
)");
  scene_draw();
  gpu2d_capture();
  u16 px;
  std::memcpy(&px, vram_bank(2), 2);
  EXPECT_EQ(px, 0);
  std::memset(vram_bank(0), 0, 0x20000);
}

TEST_F(Gpu2d, ReferencePointsReloadAndAdvance) {
  using gpu2d_detail::g_ref;
  run("io32 0x04000028 0x0FFFFF00\nio32 0x0400103C 0x07FFFFFF\n");
  EXPECT_EQ(g_ref[0][0], -256);
  EXPECT_EQ(g_ref[1][3], 0x07FFFFFF);
  // Each drawn line of an engine adds PB and PD.
  run("io32 0x04000000 0x00010000\nio 0x04000022 -3\nio 0x04000036 5\n");
  gpu2d_vblank();
  for (int v = 0; v < 10; ++v) gpu2d_line(v);
  EXPECT_EQ(g_ref[0][0], -256 - 30);
  EXPECT_EQ(g_ref[0][3], 50);
  EXPECT_EQ(g_ref[1][3], 0x07FFFFFF) << "engine B draws white (display mode 0), no layers";
  // Lines not drawn do not advance; the VBlank reloads.
  g_2d_on = false;
  gpu2d_line(10);
  EXPECT_EQ(g_ref[0][0], -286);
  g_2d_on = true;
  gpu2d_vblank();
  EXPECT_EQ(g_ref[0][0], -256);
}

// Affine objects read their texels straight from a bank where one bank
// holds their page; a second bank of the same bytes on that page (banks
// are read ORed) takes the other way and must draw the same words.
TEST_F(Gpu2d, AffineObjectsAlikeThroughOneBankOrTwo) {
  ASSERT_EQ(scene_run(std::string(STAGEHAND_SOURCE_DIR) + "/tests/video/scenes/obj_affine.txt"), "");
  std::vector<u32> one(&g_2d[0][0][0][0], &g_2d[0][0][0][0] + sizeof g_2d / 4);
  // bank E beside bank B on engine A's objects, bank I beside bank D on
  // engine B's, each given the bytes of the bank it joins
  std::vector<u8> a(vram_bank(1), vram_bank(1) + 0x10000), d(vram_bank(3), vram_bank(3) + 0x4000);
  run("vramcnt E 0x82\nvramcnt I 0x82\n");
  for (u32 k = 0; k < a.size(); ++k) scene_vram8(0x06400000 + k, a[k]);
  for (u32 k = 0; k < d.size(); ++k) scene_vram8(0x06600000 + k, d[k]);
  scene_draw();
  std::vector<u32> two(&g_2d[0][0][0][0], &g_2d[0][0][0][0] + sizeof g_2d / 4);
  EXPECT_TRUE(one == two);
  EXPECT_NE(std::count(one.begin(), one.end(), one[0]), static_cast<long>(one.size())) << "the scene draws";
}

TEST_F(Gpu2d, TopEngineFromPowcnt) {
  run("io 0x04000304 0x820F\n");
  EXPECT_EQ(gpu2d_top_is_a(), 1);
  run("io 0x04000304 0x020F\n");
  EXPECT_EQ(gpu2d_top_is_a(), 0);
}

}  // namespace
