// The geometry engine through its registers alone: command intake, the
// swap and its queue, the matrix stacks, the list limits, the job's order
// and copies, the GXFIFO interrupt and the once-lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gx_harness.h"
#include "video/video.h"

using namespace gxh;

namespace {

// Eight upper-case digits with leading zeros, so register values compare as fixed-width text in
// the expected strings.
std::string hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A triangle pointing up, apex at (x, top), base at bottom, 1024 wide.
void tri(i32 x, i32 top, i32 bottom) {
  // Apex, bottom left, bottom right is the winding that polygon attribute bit 7 accepts as
  // front-facing. With identity matrices and the full viewport the width of 1024 comes out as 32
  // pixels.
  vtx16(x, top);
  vtx16(x - 512, bottom);
  vtx16(x + 512, bottom);
}

// GXSTAT's stack bits: error (15), projection pointer (13), position pointer (8-12).
std::string stacks() {
  u32 s = read(kGxstat);
  return "err" + std::to_string((s >> 15) & 1) + " proj" + std::to_string((s >> 13) & 1) + " pos" +
         std::to_string((s >> 8) & 31);
}

// The run functions are lambdas without captures, so they convert to plain function pointers and
// share nothing but the engine's state. The wanted text is compared whole, spaces and brackets
// included.
struct Case {
  char const* name;
  std::string (*run)();
  char const* want;
};

// Most cases compare screen corners, one bracket a polygon in the job's order. Under identity
// matrices and the full viewport x becomes 128 + x / 32 and y becomes 96 - y * 96 / 4096, so
// (2048, -2048) is expected at 192,144. Opaque polygons come out by bottom row, then top row,
// which need not be the order they were sent in.
Case const kCases[] = {
    {"a front-facing triangle under identity matrices",
     [] {
       // In the attribute word bit 7 lets front faces through, bit 6 back faces, and bits 16-20
       // hold the alpha, here 31 for opaque.
       begin(0, 0x001F0080);
       vtx16(0, 2048);
       vtx16(-2048, -2048);
       vtx16(2048, -2048);
       return screens(frame());
     },
     "[128,48 64,144 192,144]"},
    {"a back face is drawn only with bit 6",
     [] {
       // The same clockwise triangle goes in twice, first with only the front bit and then with
       // only the back bit. A single bracket in the result shows the first was dropped.
       begin(0, 0x001F0080);
       vtx16(0, 2048);
       vtx16(2048, -2048);
       vtx16(-2048, -2048);
       begin(0, 0x001F0040);
       vtx16(0, 2048);
       vtx16(2048, -2048);
       vtx16(-2048, -2048);
       return screens(frame());
     },
     "[128,48 192,144 64,144]"},
    {"collinear vertices (dot 0) need either face bit",
     [] {
       // The three points lie on one line, so the triangle faces neither way. It is kept under bit
       // 7 and dropped when neither bit is set, leaving one bracket.
       begin(0, 0x001F0080);
       vtx16(0, 0);
       vtx16(1024, 0);
       vtx16(2048, 0);
       begin(0, 0x001F0000);
       vtx16(0, 0);
       vtx16(1024, 0);
       vtx16(2048, 0);
       return screens(frame());
     },
     "[128,96 160,96 192,96]"},
    {"the full viewport and one of a quarter of the screen",
     [] {
       begin(0);
       vtx16(-4096, 4096);
       vtx16(-4096, -4096);
       vtx16(4096, -4096);
       // The corners are x 64, y 0 and x 191, y 95, inclusive, making 128 by 96 pixels. The
       // viewport's y counts up from the bottom of the screen, so the triangle lands in rows 96 to
       // 192.
       cmd(VIEWPORT, {64 | 0 << 8 | 191 << 16 | 95u << 24});
       vtx16(-4096, 4096);
       vtx16(-4096, -4096);
       vtx16(4096, -4096);
       // Back to the full screen. The vertices above keep the small viewport's places, since the
       // viewport applies as a vertex is sent and not when the frame is shown.
       cmd(VIEWPORT, {0xBFFF0000});
       return screens(frame());
     },
     "[0,0 0,192 256,192][64,96 64,192 192,192]"},
    {"a vertex with w 0 lands on the viewport's top-left corner",
     [] {
       // w = y
       load_matrix(0, {4096, 0, 0, 0, 0, 4096, 0, 4096, 0, 0, 4096, 0, 0, 0, 0, 0});
       // This viewport is 240 by 184 pixels from x 16, and its top edge is row 192 - 8 - 184 = 0.
       // The vertex (0, 0) has w 0 and is expected at 16,0. For (2048, 4096) w is 1, so x is 16 +
       // 240 * 3 / 4 = 196.
       cmd(VIEWPORT, {16 | 8 << 8 | 255 << 16 | 191u << 24});
       begin(0);
       vtx16(0, 0);
       vtx16(0, 4096);
       vtx16(2048, 4096);
       cmd(VIEWPORT, {0xBFFF0000});
       return screens(frame());
     },
     "[16,0 136,0 196,0]"},
    {"a triangle strip of five keeps its winding",
     [] {
       // Numbering the vertices 0 to 4, the triangles come out as 0 1 2, 2 1 3 and 2 3 4. With
       // only front faces accepted, a second triangle taken as 1 2 3 would face away and
       // disappear.
       begin(2, 0x001F0080);
       vtx16(-3072, 2048);
       vtx16(-2048, -2048);
       vtx16(-1024, 2048);
       vtx16(0, -2048);
       vtx16(1024, 2048);
       return screens(frame());
     },
     "[32,48 64,144 96,48][96,48 64,144 128,144][96,48 128,144 160,48]"},
    {"a quadrilateral strip of six",
     [] {
       // Vertices arrive in zigzag pairs but must be listed around the outline: 0 1 3 2, then 2 3
       // 5 4. Plain arrival order would give crossed shapes.
       begin(3, 0x001F0080);
       vtx16(-3072, 2048);
       vtx16(-3072, -2048);
       vtx16(-1024, 2048);
       vtx16(-1024, -2048);
       vtx16(1024, 2048);
       vtx16(1024, -2048);
       return screens(frame());
     },
     "[32,48 32,144 96,144 96,48][96,48 96,144 160,144 160,48]"},
    {"quadrilaterals; END_VTXS leaves the primitive open; BEGIN_VTXS drops a leftover",
     [] {
       begin(1);
       vtx16(-2048, 2048);
       vtx16(-2048, -2048);
       cmd(END_VTXS);
       vtx16(2048, -2048);
       vtx16(2048, 2048);
       vtx16(0, 0);  // left over
       // Were the fifth vertex kept, the next triangle would start at its place, 128,96, instead
       // of at 128,48.
       begin(0);
       vtx16(0, 2048);
       vtx16(-2048, -2048);
       vtx16(2048, -2048);
       return screens(frame());
     },
     "[64,48 64,144 192,144 192,48][128,48 64,144 192,144]"},
    {"vertices before the first BEGIN_VTXS are ignored",
     [] {
       // The polygon count must be 0 here, so this also relies on the reset before the case to
       // forget any primitive the previous case left open.
       vtx16(0, 2048);
       vtx16(-2048, -2048);
       vtx16(2048, -2048);
       return std::to_string(frame().polys.size());
     },
     "0"},
    {"the other vertex commands",
     [] {
       begin(0);
       // Each command below supplies some coordinates and leaves the rest from the vertex before.
       // The difference step goes from (2048, -2048) to (1792, -1792), seen at 184,138. The second
       // triangle is listed first because its bottom row, 138, is above the first one's 144.
       cmd(VTX_10, {(0x3E0u) | (0x3E0u << 10)});  // x = y = -2048 (0x3E0 << 6 = 0xF800)
       cmd(VTX_XY, {pack_xy(2048, -2048)});
       cmd(VTX_DIFF, {0x100u << 10 | (0x3FFu & -0x100u)});  // x -= 256, y += 256: still 16-bit steps
       cmd(VTX_XZ, {pack_xy(0, 0)});                        // y stays
       cmd(VTX_YZ, {pack_xy(2048, 0)});
       cmd(VTX_16, {pack_xy(-2048, 2048), 0});
       return screens(frame());
     },
     "[128,138 128,48 64,48][64,144 192,144 184,138]"},
    {"parameters spanning words of a packed command word",
     [] {
       // Commands in a packed word run from the lowest byte up, and their parameters follow in
       // that same order: one for the attributes, one for the primitive type, then two for each
       // vertex.
       fifo(POLYGON_ATTR | BEGIN_VTXS << 8 | VTX_16 << 16 | VTX_16 << 24);
       fifo(kBothFaces);
       fifo(0);
       fifo(pack_xy(0, 2048));
       fifo(0);
       fifo(pack_xy(-2048, -2048));
       fifo(0);
       fifo(VTX_16);
       fifo(pack_xy(2048, -2048));
       fifo(0);
       return screens(frame());
     },
     "[128,48 64,144 192,144]"},
    {"a packed MTX_PUSH waits for the parameter of the command before it",
     [] {
       // The push takes no parameter itself, yet must not run until the mode has its own. Run
       // early, in mode 0, it would raise the projection pointer instead of the position one.
       fifo(MTX_MODE | MTX_PUSH << 8);
       std::string before = stacks();
       fifo(1);
       return before + " / " + stacks();
     },
     "err0 proj0 pos0 / err0 proj0 pos1"},
    {"0x00001500 runs MTX_IDENTITY once; 0x00000000 does nothing",
     [] {
       // Both values read are diagonal elements of the clip matrix. The identity must take effect
       // between the two scalings: without it the final x factor would be 2 * 2, reading 00004000
       // and not 00002000.
       cmd(MTX_MODE, {0});
       cmd(MTX_SCALE, {8192, 8192, 8192});
       fifo(0);
       std::string kept = hex(read(0x04000640));
       fifo(0x00001500);
       fifo(MTX_SCALE);  // a lone parameterised byte, then its three parameters
       fifo(8192);
       fifo(4096);
       fifo(4096);
       return kept + " " + hex(read(0x04000640)) + " " + hex(read(0x04000654));
     },
     "00002000 00002000 00001000"},
    {"the queue behind a pending swap, and a second swap in it",
     [] {
       begin(0);
       tri(0, 2048, -2048);  // A
       cmd(SWAP_BUFFERS, {0});
       begin(0);
       tri(-2048, 2048, -2048);  // B: five commands held
       // Bit 27 shows the swap pending and bits 16-24 the held commands: attributes, primitive
       // type and three vertices make five. The count register has vertices in its upper half and
       // polygons in its lower, and still describes A alone.
       u32 s = read(kGxstat);
       std::string out = "pending" + std::to_string((s >> 27) & 1) + " held" +
                         std::to_string((s >> 16) & 511) + " count " + hex(read(kRamCount));
       cmd(SWAP_BUFFERS, {0});
       // No new primitive is begun, so C becomes a triangle only if the open primitive survives
       // the swap.
       tri(2048, 2048, -2048);  // C: waits another frame
       // The VBlank performs the pending swap and then runs held commands up to the next swap,
       // which puts B in the new list and leaves C's three vertices waiting. The render start then
       // builds the job from the list just swapped in, A.
       gx_vblank();
       gx_render_start();
       s = read(kGxstat);
       out += " | pending" + std::to_string((s >> 27) & 1) + " held" + std::to_string((s >> 16) & 511) +
              " count " + hex(read(kRamCount)) + " shown " + screens(gx_job());
       gx_vblank();
       gx_render_start();
       s = read(kGxstat);
       out += " | pending" + std::to_string((s >> 27) & 1) + " held" + std::to_string((s >> 16) & 511) +
              " count " + hex(read(kRamCount)) + " shown " + screens(gx_job());
       return out;
     },
     "pending1 held5 count 00030001 | pending1 held3 count 00030001 shown [128,48 112,144 144,144] | "
     "pending0 "
     "held0 count 00030001 shown [64,48 48,144 80,144]"},
    {"matrix commands are held too",
     [] {
       cmd(SWAP_BUFFERS, {0});
       cmd(MTX_MODE, {1});
       cmd(MTX_PUSH);
       std::string out = stacks();
       gx_vblank();
       return out + " / " + stacks();
     },
     "err0 proj0 pos0 / err0 proj0 pos1"},
    {"position stack: 32 pushes, the error bit and its acknowledgement, POP of -1",
     [] {
       // Mode 1 selects the position stack. Its pointer field has five bits, so after 32 pushes it
       // reads 0 along with the error bit.
       cmd(MTX_MODE, {1});
       for (int i = 0; i < 31; ++i) cmd(MTX_PUSH);
       std::string out = stacks();
       cmd(MTX_PUSH);
       out += " / " + stacks();
       // Writing bit 15 clears the error but leaves the position pointer at 32, which the pops
       // below depend on: 32 - 30 = 2, then 2 - (-1) = 3.
       gx_write(kGxstat, 0x8000, 4);
       out += " / " + stacks();
       cmd(MTX_POP, {30});  // 32 - 30
       cmd(MTX_POP, {0x3F});
       out += " / " + stacks();
       // Slot 31 raises the error for a store, and so does the restore further down, where 63 is
       // taken as 31. Neither moves the pointer.
       cmd(MTX_STORE, {31});
       out += " / " + stacks();
       gx_write(kGxstat, 0x8000, 2);
       cmd(MTX_RESTORE, {63});
       return out + " / " + stacks();
     },
     "err0 proj0 pos31 / err1 proj0 pos0 / err0 proj0 pos0 / err0 proj0 pos3 / err1 proj0 pos3 / err1 proj0 "
     "pos3"},
    {"projection stack: one slot, and the acknowledgement resets its pointer",
     [] {
       // Mode 0 selects the projection stack. A second push sets the error and leaves the pointer
       // at 1, and a pop after the acknowledgement finds the stack empty and sets the error again.
       cmd(MTX_MODE, {0});
       cmd(MTX_PUSH);
       std::string out = stacks();
       cmd(MTX_PUSH);
       out += " / " + stacks();
       gx_write(kGxstat, 0x8000, 4);
       out += " / " + stacks();
       cmd(MTX_POP, {1});
       return out + " / " + stacks();
     },
     "err0 proj1 pos0 / err1 proj1 pos0 / err0 proj0 pos0 / err1 proj0 pos0"},
    {"the 2,049th polygon, and a polygon past 6,144 vertices with a smaller one after it",
     [] {
       // 2,048 triangles use exactly 6,144 vertices, so both limits are reached together: 1800 and
       // 0800 in hexadecimal. The extra one is dropped and sets bit 13 of DISP3DCNT.
       begin(0);
       for (int i = 0; i < 2049; ++i) tri(0, 2048, -2048);
       std::string out = hex(read(kRamCount)) + " " + hex(io_reg16(9, kDisp3dcnt));
       frame();
       // Clears the overflow bit, so that seeing it again below proves the second overflow.
       io_set16(9, kDisp3dcnt, 0);
       // These triangles use 6,141 vertices. A quadrilateral would need 6,145 and is dropped,
       // while the triangle after it fits exactly, which is why the last polygon must have three
       // corners.
       for (int i = 0; i < 2047; ++i) tri(0, 2048, -2048);
       begin(1);
       vtx16(-2048, 2048);
       vtx16(-2048, -2048);
       vtx16(2048, -2048);
       vtx16(2048, 2048);
       begin(0);
       tri(0, 2048, -2048);
       Render3dJob const& j = frame();
       return out + " | " + hex(static_cast<u32>(j.polys.size()) | static_cast<u32>(j.verts.size()) << 16) +
              " " + hex(io_reg16(9, kDisp3dcnt)) + " last " + std::to_string(j.polys.back().count);
     },
     "18000800 00002000 | 18000800 00002000 last 3"},
    {"the job: opaque by key, stable; translucent by key unless sorted by hand",
     [] {
       // The keys in these comments are the bottom row and the top row as two hexadecimal bytes:
       // rows 144 and 48 give 9030, rows 96 and 0 give 6000. Every triangle has its own x, so the
       // apex column printed later identifies it.
       auto six = [] {
         begin(0, 0x001F00C0);
         tri(-3072, 2048, -2048);  // key 9030
         tri(-2048, 4096, 0);      // key 6000, first
         tri(-1024, 2048, -2048);  // key 9030, after the first of that key
         begin(0, 0x000000C0);     // alpha 0: wireframe, opaque
         tri(0, 4096, 0);
         begin(0, 0x001000C0);  // alpha 16
         tri(1024, 2048, -2048);
         cmd(TEXIMAGE_PARAM, {6u << 26});  // A5I3 with alpha 31
         begin(0, 0x001F00C0);
         tri(2048, 4096, 0);
         // Takes the translucent texture format off again. It would otherwise still apply when the
         // second round starts, making its first triangles translucent too.
         cmd(TEXIMAGE_PARAM, {0});
       };
       six();
       std::string out;
       Render3dJob const& j = frame();
       for (GxPoly const& p : j.polys)
         out += std::to_string(j.verts[p.first].ix) + (p.translucent ? "t " : " ");
       six();
       // The swap is sent by hand because bit 0 of its parameter asks for submission order. The
       // translucent pair then reads 160 192 rather than 192 160, while the opaque ones stay
       // sorted by key.
       cmd(SWAP_BUFFERS, {1});  // translucent ones in submission order
       gx_vblank();
       gx_render_start();
       out += "|";
       for (GxPoly const& p : gx_job().polys) out += " " + std::to_string(gx_job().verts[p.first].ix);
       return out;
     },
     "64 128 32 96 192t 160t | 64 128 32 96 160 192"},
};

TEST(GxHarness, Cases) {
  for (Case const& c : kCases) {
    // Stacks, open primitives and registers would otherwise carry over, making a case depend on
    // the one before it.
    reset();
    EXPECT_EQ(c.run(), c.want) << c.name;
  }
}

// Puts marker bytes in texture memory and distinct values in the registers, takes one job and
// checks where each arrived. It then checks when a job is replaced, when its frame number moves
// and what a reset clears.
TEST(GxHarness, TheJobCopiesRegistersAndTextureVram) {
  reset();
  for (int b = 0; b < kVramBanks; ++b) vram_cnt_write(b, 0);
  vram_cnt_write(0, 0x83);  // A: texture slot 0
  // Bit 7 enables the bank, the low bits choose texture use and bit 3 selects slot 1. Byte 7 of
  // this bank must therefore appear at 0x20007 in the job's copy.
  vram_cnt_write(1, 0x8B);  // B: texture slot 1
  vram_cnt_write(4, 0x83);  // E: texture palette
  vram_bank(0)[5] = 0xA5;
  vram_bank(1)[7] = 0x5A;
  vram_bank(4)[0xFFFF] = 0x77;
  struct Reg {
    u32 address, value;
  } const regs[] = {{0x04000330, 0x11112222}, {0x0400033C, 0x7FFF0001}, {0x04000340, 0x000000E7},
                    {0x04000350, 0x001F7C00}, {0x04000354, 0x1234FFFF}, {0x04000358, 0x001F03E0},
                    {0x0400035C, 0x00000123}, {0x04000360, 0x04030201}, {0x0400037C, 0x7F000000},
                    {0x04000380, 0x7FFF0001}, {0x040003BC, 0x12345678}};
  for (Reg const& r : regs) {
    gx_write(r.address, r.value & 0xFFFF, 2);
    gx_write(r.address + 2, r.value >> 16, 2);
  }
  io_set16(9, kDisp3dcnt, 0x0089);
  begin(0);
  tri(0, 2048, -2048);
  cmd(SWAP_BUFFERS, {2});  // depth from W
  gx_vblank();
  gx_render_start();
  Render3dJob const& j = gx_job();
  u64 first = j.frame;  // the swap count survives resets
  EXPECT_EQ(j.valid, 1);
  EXPECT_EQ(j.wbuffer, 1);
  EXPECT_EQ(j.disp3dcnt, 0x0089);
  EXPECT_EQ(j.clear_color, 0x001F7C00u);
  // Bit 15 of the low half is dropped, turning 0x1234FFFF into 0x12347FFF.
  EXPECT_EQ(j.clear_depth, 0x12347FFFu);
  // Only the low five bits count: 0xE7 gives 7.
  EXPECT_EQ(j.alpha_ref, 0x07);
  EXPECT_EQ(j.edge_color[0], 0x2222);
  EXPECT_EQ(j.edge_color[1], 0x1111);
  EXPECT_EQ(j.edge_color[6], 0x0001);
  EXPECT_EQ(j.edge_color[7], 0x7FFF);
  EXPECT_EQ(j.fog_color, 0x001F03E0u);
  EXPECT_EQ(j.fog_offset, 0x0123);
  EXPECT_EQ(j.fog_table[0], 1);
  EXPECT_EQ(j.fog_table[3], 4);
  EXPECT_EQ(j.fog_table[31], 0x7F);
  EXPECT_EQ(j.toon_table[0], 0x0001);
  EXPECT_EQ(j.toon_table[1], 0x7FFF);
  EXPECT_EQ(j.toon_table[30], 0x5678);
  EXPECT_EQ(j.toon_table[31], 0x1234);
  ASSERT_EQ(j.tex.size(), kGxTexBytes);
  ASSERT_EQ(j.pal.size(), kGxPalBytes);
  EXPECT_EQ(j.tex[5], 0xA5);
  EXPECT_EQ(j.tex[0x20007], 0x5A);
  EXPECT_EQ(j.tex[0x40007], 0);
  EXPECT_EQ(j.pal[0xFFFF], 0x77);
  EXPECT_EQ(j.polys.size(), 1u);

  // without a picture wanted, the job stays as it was; then a frame
  // without a swap repeats the shown list under the same frame number
  vram_bank(0)[5] = 0;
  // This swap has parameter 0 and no polygons, so a job built from it would show depth from Z and
  // an empty list. While no picture is wanted the old texture byte and depth mode must remain.
  cmd(SWAP_BUFFERS, {0});
  gx_vblank();
  g_2d_on = false;
  gx_render_start();
  EXPECT_EQ(gx_job().frame, first);
  EXPECT_EQ(gx_job().tex[5], 0xA5);
  EXPECT_EQ(gx_job().wbuffer, 1);
  g_2d_on = true;
  gx_render_start();
  EXPECT_EQ(gx_job().frame, first + 1);
  EXPECT_EQ(gx_job().polys.size(), 0u);
  gx_vblank();
  gx_render_start();
  EXPECT_EQ(gx_job().frame, first + 1);

  gx_reset();
  EXPECT_EQ(gx_job().valid, 0);
  EXPECT_EQ(gx_job().clear_depth, 0x7FFFu);
  EXPECT_TRUE(gx_job().tex.empty());
  EXPECT_EQ(read(0x04000350), 0u);
  for (int b = 0; b < kVramBanks; ++b) vram_cnt_write(b, 0);
}

TEST(GxHarness, GxfifoInterruptModes) {
  reset();
  // Runs a step and returns how many times it raised interrupt 21, the GXFIFO one. Taking a
  // difference keeps the checks independent of earlier counts.
  auto raised = [](auto&& step) {
    u64 before = g_irq_count[0][21];
    step();
    return g_irq_count[0][21] - before;
  };
  EXPECT_EQ(raised([] { gx_line(); }), 0u);  // mode 0: never
  // mode 2 (empty), by a 16-bit write of the upper half: at once and at every line
  EXPECT_EQ(raised([] { gx_write(kGxstat + 2, 0x8000, 2); }), 1u);
  EXPECT_EQ(raised([] {
              for (int i = 0; i < 5; ++i) gx_line();
            }),
            5u);
  EXPECT_EQ(read(kGxstat) >> 30, 2u);
  // a held command: not empty, but less than half full
  cmd(SWAP_BUFFERS, {0});
  // The swap itself is not counted as held, so this command is the first one in the queue.
  cmd(MTX_IDENTITY);
  EXPECT_EQ(raised([] { gx_line(); }), 0u);
  // Mode 1 asks for an interrupt while the queue is less than half full. One held command
  // satisfies that, so the write raises it at once.
  EXPECT_EQ(raised([] { gx_write(kGxstat, 1u << 30, 4); }), 1u);
  // Brings the queue to 128, exactly half of 256, which no longer counts as less than half. Bits
  // 25 (less than half full) and 26 (empty) both read 0 until the VBlank drains it.
  for (int i = 0; i < 127; ++i) cmd(MTX_IDENTITY);
  EXPECT_EQ(raised([] { gx_line(); }), 0u);  // 128 held
  EXPECT_EQ(read(kGxstat) >> 25 & 3, 0u);
  EXPECT_EQ(raised([] { gx_vblank(); }), 1u);
  EXPECT_EQ(read(kGxstat) >> 25 & 3, 3u);
  EXPECT_NE(nds_cpu(9).iflags & (1u << 21), 0u);
  gx_write(kGxstat, 0, 4);
}

TEST(GxHarness, TheIoDispatchReachesTheEngineWithWordsHalvesAndBytes) {
  reset();
  // a word to the other registers arrives as two halfwords; reads take halves of one word
  nds_mmio_write(9, 0x04000330, 0xAAAABBBB, 4);
  EXPECT_EQ(read(0x04000330), 0xAAAABBBBu);
  // A byte write replaces its own byte and keeps its neighbour in the halfword: BBBB becomes CCBB.
  nds_mmio_write(9, 0x04000331, 0xCC, 1);
  EXPECT_EQ(read(0x04000330), 0xAAAACCBBu);
  EXPECT_EQ(nds_mmio_read(9, 0x04000332, 2), 0xAAAAu);
  EXPECT_EQ(nds_mmio_read(9, 0x04000333, 1), 0xAAu);
  // command ports and GXFIFO take the write as it is
  nds_mmio_write(9, 0x04000400 + 4 * MTX_MODE, 0, 4);
  nds_mmio_write(9, 0x04000400, MTX_SCALE, 4);
  for (u32 v : {8192u, 12288u, 4096u}) nds_mmio_write(9, 0x04000400, v, 4);
  EXPECT_EQ(nds_mmio_read(9, 0x04000640, 4), 8192u);
  EXPECT_EQ(nds_mmio_read(9, 0x04000654, 2), 12288u);
  EXPECT_EQ(nds_mmio_read(9, 0x04000656, 2), 0u);
  // a word to GXSTAT: the interrupt mode from its upper half, the acknowledgement from the lower
  cmd(MTX_PUSH);
  cmd(MTX_PUSH);
  // The two pushes in mode 0 overfilled the projection stack. One word both selects mode 2 and
  // acknowledges, so the masked bits must show the mode alone, with error and projection pointer
  // clear.
  nds_mmio_write(9, kGxstat, 0x80008000, 4);
  EXPECT_EQ(read(kGxstat) & 0xC000A000, 0x80000000u);
  EXPECT_EQ(nds_mmio_read(9, kGxstat + 2, 2), read(kGxstat) >> 16);
  nds_mmio_write(9, kGxstat, 0, 4);
  // RAM_COUNT by halves
  cmd(MTX_IDENTITY);
  // Needs the identity just loaded: with y still scaled by 3 the apex at 2048 would leave the
  // view, and the vertex count might not be 3.
  begin(0);
  vtx16(0, 2048);
  vtx16(-2048, -2048);
  vtx16(2048, -2048);
  EXPECT_EQ(nds_mmio_read(9, kRamCount, 2), 1u);
  EXPECT_EQ(nds_mmio_read(9, kRamCount + 2, 2), 3u);
  // the ARM7 has no geometry engine
  nds_mmio_write(7, 0x04000330, 0x1234, 2);
  EXPECT_EQ(read(0x04000330), 0xAAAACCBBu);
}

// Once-lines are per run: each check runs in a child of its own, with its
// standard error in a file.
void expect_log(void (*work)(), char const* text, int times) {
  // The parent learns the outcome from the exit code alone: 0 when the text occurred the wanted
  // number of times, 1 when it did not, and 2 or 3 when the work's own check of the engine failed.
  // The captured log is replayed to the real standard error to help with a failure.
  EXPECT_EXIT(
      {
        std::FILE* f = std::tmpfile();
        std::fflush(stderr);
        int saved = dup(2);
        dup2(fileno(f), 2);
        work();
        std::fflush(stderr);
        dup2(saved, 2);
        std::string log;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) log += static_cast<char>(c);
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        std::fputs(log.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(n == times ? 0 : 1);
      },
      testing::ExitedWithCode(0), "")
      << text;
}

TEST(GxHarnessDeathTest, FaultsAreLoggedOnceAndTheRunGoesOn) {
  expect_log(
      [] {
        reset();
        fifo(0x9F);
        fifo(0x9F);
        fifo(0x00004200);  // 0x42 takes no parameters
        cmd(0x42);
        // Only the bits for empty and less than half full may be set, so none of the odd commands
        // left anything held or raised the stack error.
        if (read(kGxstat) != 0x06000000) std::_Exit(2);
      },
      "3D: packed command 9F not known", 1);
  expect_log(
      [] {
        reset();
        cmd(0x7F);
        cmd(0x7F);
      },
      "3D: command 7F not known", 1);
  expect_log(
      [] {
        reset();
        gx_write(kFifo, MTX_IDENTITY, 2);
        gx_write(kFifo, MTX_IDENTITY, 1);
        gx_write(kFifo + 4 * MTX_PUSH, 0, 2);
        if (!(read(kGxstat) & 0x2000)) std::_Exit(2);  // mode 0 pushed the projection
      },
      "3D: a 2-byte write to GXFIFO", 1);
  expect_log(
      [] {
        reset();
        // The byte write must still select mode 1, since the two pushes after it are looked for in
        // the position pointer.
        gx_write(kFifo + 4 * MTX_MODE, 1, 1);
        gx_write(kFifo + 4 * MTX_PUSH, 0, 2);
        gx_write(kFifo + 4 * MTX_PUSH, 0, 2);
        if (((read(kGxstat) >> 8) & 31) != 2) std::_Exit(2);
      },
      "3D: a 1-byte write to a command port", 1);
  expect_log(
      [] {
        reset();
        begin(0);
        for (int i = 0; i < 2100; ++i) tri(0, 2048, -2048);
        frame();
        // Overflows a second list, in another frame, to show that the line is printed once a run
        // and not once a frame.
        for (int i = 0; i < 2100; ++i) tri(0, 2048, -2048);
        if (read(kRamCount) != 0x18000800) std::_Exit(2);
      },
      "3D: the polygon or vertex list is full (DS limits): polygons dropped", 1);
  // the queue behind a pending swap is bounded; what it drops is logged once
  expect_log(
      [] {
        reset();
        cmd(SWAP_BUFFERS, {0});
        for (int i = 0; i < 65536; ++i) cmd(MTX_MODE, {1});
        cmd(MTX_PUSH);
        cmd(MTX_PUSH);
        // The field stops at 256 although far more commands are being held.
        if (((read(kGxstat) >> 16) & 511) != 256) std::_Exit(2);
        gx_vblank();
        // Had the two pushes been kept, the position pointer would read 2 in bits 8-12. A
        // different exit code tells this failure from the one above.
        if (read(kGxstat) != 0x06000000) std::_Exit(3);  // nothing held, the pushes dropped
      },
      "commands behind a pending swap: commands dropped", 1);
}

}  // namespace
