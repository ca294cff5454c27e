// Texture packs: file names, the hashes against their byte layout, the CPU
// decoder against the renderer, lookups through pack folders (priority,
// kinds, tints, hidden textures, reloads), the dump, the count line and
// the pictures that must not load. The GL tests need an X display and are
// skipped without one.
#include "display/texpack.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/gl.h"
#include "display/png.h"
#include "machine/config.h"
#include "render_test.h"
#include "video/scene.h"

namespace fs = std::filesystem;

namespace {

// Packs a texture parameter word: address in units of 8 bytes, the two sizes as powers of two
// above 8, the format, and bit 29 for a transparent colour 0. For example 0x2000, format 3, 8 x 8
// gives 0x400 | 3 << 26 = 0x0C000400. The address must be a multiple of 8 or its low bits are
// lost, and the wrap bits 16 to 19 stay clear, so textures clamp.
u32 tex_param(u32 addr, int format, int w, int h, bool tr0 = false) {
  auto log2i = [](int n) {
    u32 k = 0;
    while ((1 << k) < n) ++k;
    return k;
  };
  return (addr / 8) | log2i(w / 8) << 20 | log2i(h / 8) << 23 | static_cast<u32>(format) << 26 |
         (tr0 ? 1u << 29 : 0);
}

// The output sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes, and
// with them the same hashes, in every run.
Render3dJob random_job(u32 seed) {
  Render3dJob job;
  job.valid = 1;
  job.tex.resize(kGxTexBytes);
  job.pal.resize(kGxPalBytes);
  std::mt19937 rng(seed);
  for (u8& b : job.tex) b = static_cast<u8>(rng());
  for (u8& b : job.pal) b = static_cast<u8>(rng());
  return job;
}

// The index counts colours of two bytes from the start of palette memory, low byte first, and
// wraps at its end.
void set_pal(Render3dJob& job, u32 index, u32 colour) {
  size_t at = (index % (kGxPalBytes / 2)) * 2;
  job.pal[at] = static_cast<u8>(colour);
  job.pal[at + 1] = static_cast<u8>(colour >> 8);
}

// Sixteen lower-case digits with leading zeros, the form the pack file names and the dump's index
// lines use; the 17th byte of the buffer holds the terminator.
std::string hex16(u64 v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// ---- names ----

TEST(TexPackNames, OnlyExactlySixteenHexDigitsWithTheKindsLetterCount) {
  struct Case {
    char const* name;
    char kind;  // 0: ignored
    u64 hash;
  };
  Case const cases[] = {
      {"0123456789abcdef.png", 'e', 0x0123456789abcdefull},
      {"0123456789ABCDEF.png", 'e', 0x0123456789abcdefull},
      {"s0123456789abcdef.png", 's', 0x0123456789abcdefull},
      {"tFFFFFFFFFFFFFFFF.png", 't', ~0ull},
      {"my face__s0123456789abcdef.png", 's', 0x0123456789abcdefull},
      {"a__b__0000000000000001.png", 'e', 1},
      {"__0000000000000002.png", 'e', 2},
      {"S0123456789abcdef.png", 0, 0},
      {"T0123456789abcdef.png", 0, 0},
      {"0123456789abcdef.PNG", 0, 0},
      {"x0123456789abcdef.png", 0, 0},
      {"0123456789abcde.png", 0, 0},    // 15 digits
      {"0123456789abcdef0.png", 0, 0},  // 17 digits
      {"s0123456789abcde.png", 0, 0},   // 15 after the letter
      {"0123456789abcdeg.png", 0, 0},   // not hexadecimal
      {" 123456789abcdef.png", 0, 0},   // what strtoull would also take:
      {"+123456789abcdef.png", 0, 0},   // a space, a sign,
      {"-123456789abcdef.png", 0, 0},
      {"0x23456789abcdef.png", 0, 0},  // a "0x"
      {"s 123456789abcdef.png", 0, 0},
      {"0123456789abcdef.png__", 0, 0},  // the part after the last "__" counts
      {"0123456789abcdef_png", 0, 0},
      {"0123456789abcdef.png.png", 0, 0},
      {"", 0, 0},
  };
  for (Case const& c : cases) {
    char kind = 0;
    u64 hash = 0;
    bool ok = texpack_name(c.name, &kind, &hash);
    EXPECT_EQ(ok, c.kind != 0) << '"' << c.name << '"';
    // Kind and hash are compared only for an accepted name; for a refused one the test asks
    // nothing of the two outputs.
    if (ok && c.kind) {
      EXPECT_EQ(kind, c.kind) << c.name;
      EXPECT_EQ(hash, c.hash) << c.name;
    }
  }
}

// ---- hashes ----

// FNV-1a over the bytes the texture's layout names, gathered apart.
struct Stream {
  std::vector<u8> bytes;
  // Appends the value low byte first, whatever the byte order of the machine, so the expected hash
  // does not depend on it.
  void word(u32 v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<u8>(v >> (8 * k)));
  }
  u64 fnv() const {
    u64 h = 0xcbf29ce484222325ull;
    for (u8 b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
  }
};

// Rebuilds by hand the byte sequence that each hash covers and compares it with texpack_hash. The
// sequence is the four header words, the texels, the block indices of format 5 and then the
// palette colours. A change of the order or of a count would orphan the file names of existing
// packs, as their hashes would no longer match.
TEST(TexPackHash, HeaderTexelsBlockIndicesAndPaletteInTheirOrder) {
  struct Case {
    char const* name;
    int format, w, h;
    u32 addr, pb;
    bool tr0;
  };
  Case const cases[] = {
      {"a3i5", 1, 16, 8, 0x01000, 3, false},
      {"four_colour", 2, 32, 16, 0x02000, 0x1FFF, true},  // the palette wraps at 96 KiB
      {"sixteen_colour", 3, 8, 8, 0x00400, 2, true},
      {"256_colour", 4, 8, 16, 0x10000, 1, false},
      {"4x4_slot0", 5, 16, 16, 0x00800, 4, false},
      {"4x4_slot2", 5, 16, 32, 0x40200, 4, false},  // block indices from the second half of slot 1
      {"a5i3", 6, 16, 8, 0x03000, 5, false},
      {"direct_wrapping", 7, 16, 16, 0x7FF00, 0, false},  // its texels run past the end of the copy
  };
  // Both tables are indexed by the format number. Format 5 has 0 colours here because its count
  // depends on the block indices and is worked out below; format 7 holds its colours in the texels
  // and uses no palette.
  u32 const bits[8] = {0, 8, 2, 4, 8, 2, 8, 16}, colours[8] = {0, 32, 4, 16, 256, 0, 8, 0};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Render3dJob job = random_job(c.format * 31 + c.w);
    u32 tp = tex_param(c.addr, c.format, c.w, c.h, c.tr0);
    Stream s;
    for (u32 v : {static_cast<u32>(c.format), static_cast<u32>(c.w), static_cast<u32>(c.h), c.tr0 ? 1u : 0u})
      s.word(v);
    // Bits to bytes: 16 x 16 texels of 16 bits are 512 bytes. From 0x7FF00 these pass the end of
    // the copy, which is why each read below takes the address modulo its size.
    u32 n = bits[c.format] * static_cast<u32>(c.w * c.h) / 8;
    for (u32 i = 0; i < n; ++i) s.bytes.push_back(job.tex[(c.addr + i) % kGxTexBytes]);
    u32 count = colours[c.format];
    if (c.format == 5) {
      u32 most = 0;
      // One pass for each 4 x 4 block, which has four bytes of texels and a two-byte index.
      for (u32 k = 0; k < static_cast<u32>(c.w * c.h / 16); ++k) {
        u32 slot = (c.addr + 4 * k) >> 17;  // the slot of the block's texels: 0 or 2
        // Indices take half the room of their texels and sit in slot 1, its first half for slot 0
        // and its second for slot 2. Address 0x800 gives 0x20400, and 0x40200 gives 0x20000 +
        // 0x10000 + 0x100 = 0x30100.
        u32 at = 0x20000 + slot * 0x8000 + ((c.addr + 4 * k) & 0x1FFFF) / 2;
        s.bytes.push_back(job.tex[at]);
        s.bytes.push_back(job.tex[at + 1]);
        // The low 14 bits are the palette offset in pairs of colours; the top two are the block's
        // mode and do not count.
        most = std::max(most, (job.tex[at] | job.tex[at + 1] << 8) & 0x3FFFu);
      }
      // The block with the highest offset decides how far the palette is read: four colours from
      // that offset on, with 1024 as the upper limit.
      count = std::min(most * 2 + 4, 1024u);
    }
    // Taken before any colour is added: the shape hash is the same stream cut off ahead of the
    // palette.
    u64 shape = s.fnv();
    // The palette base counts steps of 4 colours for format 2 and of 8 for the others, so base 3
    // of the a3i5 case starts at colour 24.
    u32 base = c.format == 2 ? c.pb * 4 : c.pb * 8;
    for (u32 i = 0; i < count; ++i) {
      size_t at = ((base + i) % (kGxPalBytes / 2)) * 2;
      s.bytes.push_back(job.pal[at]);
      s.bytes.push_back(job.pal[at + 1]);
    }
    EXPECT_EQ(texpack_hash(job, tp, c.pb, false), shape);
    EXPECT_EQ(texpack_hash(job, tp, c.pb, true), s.fnv());
  }
}

// Changes one input at a time and checks which of the two hashes notices. Later steps build on the
// altered job, so their order matters.
TEST(TexPackHash, WhatChangesWhichHash) {
  Render3dJob job = random_job(5);
  u32 tp = tex_param(0x1000, 3, 8, 8), pb = 2;  // palette colours 16..31
  u64 exact = texpack_hash(job, tp, pb, true), shape = texpack_hash(job, tp, pb, false);
  // bit 29 (colour 0 transparent) is in the header of both
  EXPECT_NE(texpack_hash(job, tp | 1u << 29, pb, true), exact);
  EXPECT_NE(texpack_hash(job, tp | 1u << 29, pb, false), shape);
  // the wrap bits are not
  EXPECT_EQ(texpack_hash(job, tp | 0xFu << 16, pb, true), exact);
  // another palette: another exact hash, the same shape
  EXPECT_NE(texpack_hash(job, tp, pb + 1, true), exact);
  EXPECT_EQ(texpack_hash(job, tp, pb + 1, false), shape);
  // a colour past the 16 it uses changes nothing
  set_pal(job, 32, 0x1234);
  EXPECT_EQ(texpack_hash(job, tp, pb, true), exact);
  // Byte 62 is the low byte of colour 31; flipping its lowest bit makes sure the new colour
  // differs from the random one.
  set_pal(job, 31, job.pal[62] ^ 1);
  EXPECT_NE(texpack_hash(job, tp, pb, true), exact);
  EXPECT_EQ(texpack_hash(job, tp, pb, false), shape);
  // a texel byte changes both; the byte after the texture neither
  u64 exact2 = texpack_hash(job, tp, pb, true);
  // 64 texels of 4 bits fill 32 bytes: offset 31 is the last byte of the texture and 32 the first
  // after it.
  job.tex[0x1000 + 32] ^= 1;
  EXPECT_EQ(texpack_hash(job, tp, pb, true), exact2);
  job.tex[0x1000 + 31] ^= 1;
  EXPECT_NE(texpack_hash(job, tp, pb, true), exact2);
  EXPECT_NE(texpack_hash(job, tp, pb, false), shape);
  // a job without VRAM copies reads zeros
  Render3dJob empty;
  // Two palettes with nothing but zeros in them must hash alike, though their bases differ.
  EXPECT_EQ(texpack_hash(empty, tp, pb, true), texpack_hash(empty, tp, pb + 1, true));
}

TEST(TexPackHash, FourByFourBlocksNamingHighOffsetsHashAtMost1024Colours) {
  Render3dJob job;
  job.tex.assign(kGxTexBytes, 0);
  job.pal.assign(kGxPalBytes, 0);
  u32 tp = tex_param(0, 5, 8, 8), pb = 0;
  // Measures how many colours the exact hash covers when the first block has the given index. It
  // changes one colour at a time and keeps the highest position that altered the hash. The other
  // three blocks keep index 0, so the first one alone sets the count.
  auto colours = [&](u32 index_bits) {
    job.tex[0x20000] = static_cast<u8>(index_bits);
    job.tex[0x20001] = static_cast<u8>(index_bits >> 8);
    u32 used = 0;
    u64 base = texpack_hash(job, tp, pb, true);
    // Runs past 1024, so that a hash reading more than the limit would be seen.
    for (u32 i = 0; i < 1100; ++i) {
      set_pal(job, i, 1);
      if (texpack_hash(job, tp, pb, true) != base) used = i + 1;
      // Put back to zero so that the next round again differs from `base` in a single colour.
      set_pal(job, i, 0);
    }
    return used;
  };
  EXPECT_EQ(colours(0), 4u);
  EXPECT_EQ(colours(3 << 14 | 10), 24u) << "offset 10 pairs: 2 x 10 + 4, the mode bits aside";
  // 2 x 510 + 4 is exactly 1024, the highest offset not cut; 600 would ask for 1204.
  EXPECT_EQ(colours(510), 1024u);
  EXPECT_EQ(colours(600), 1024u);
  EXPECT_EQ(colours(0x3FFF), 1024u);
}

// ---- the fixture of the GL tests ----

void write_file(std::string const& path, std::vector<u8> const& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A solid w x h PNG, its rows compressed (so that large ones stay small).
std::vector<u8> solid_png(u32 w, u32 h, u32 rgba) {
  std::vector<u8> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [](std::vector<u8>& v, u32 x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<u8>(x >> s));
  };
  // A chunk is the length of its body, a four-letter type, the body and a CRC. The CRC covers type
  // and body but not the length, so `start` is taken after the length is written.
  auto chunk = [&](char const* type, std::vector<u8> const& body) {
    be32(out, static_cast<u32>(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    be32(out, static_cast<u32>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
  };
  std::vector<u8> ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // Eight bits a channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  // The extra first byte is the row's filter type; it stays 0, which means unfiltered.
  std::vector<u8> row(1 + static_cast<size_t>(w) * 4);
  for (u32 x = 0; x < w; ++x)
    for (int k = 0; k < 4; ++k) row[1 + x * 4 + k] = static_cast<u8>(rgba >> (8 * k));
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<u8> idat, buf(1 << 16);
  // One pass more than there are rows: the last has no input and ends the stream. With h 0 it is
  // the only pass and still gives a complete, empty stream.
  for (u32 y = 0; y <= h; ++y) {
    z.next_in = row.data();
    z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
    int flush = y < h ? Z_NO_FLUSH : Z_FINISH;
    // A full output buffer may mean that deflate has more to give, so it is called again until
    // some room is left over.
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      idat.insert(idat.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return out;
}

// The colour of pixel (0, 0) of a side x side GL texture, as 0xAABBGGRR.
u32 texture_colour(int tex, int side = 4) {
  if (tex <= 0) return 0;
  std::vector<u8> px(static_cast<size_t>(side) * side * 4);
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl::glGetTextureImage(static_cast<u32>(tex), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(px.size()),
                        px.data());
  return px[0] | px[1] << 8 | px[2] << 16 | static_cast<u32>(px[3]) << 24;
}

// Gives each test an empty pack state, an options map without entries and a folder of its own, and
// puts the options back afterwards.
class TexPack : public testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves root_ empty; GoogleTest still calls TearDown, which takes that as the
    // sign that there is nothing to undo.
    if (!render_gl_open()) GTEST_SKIP() << "no DISPLAY (run under xvfb-run -a)";
    saved_ports_ = g_cfg.ports;
    // Without this a tex-pack or tex-dump option already set would take part in the tests.
    g_cfg.ports.clear();
    texpack_reset();
    texpack_install();
    // The process id keeps tests that CTest runs side by side out of each other's folders.
    root_ = fs::path(test_out_dir()) / ("texpack-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Drops errors raised before the test, so that the check in TearDown speaks for this test
    // alone.
    gl_error();
  }
  void TearDown() override {
    if (root_.empty()) return;
    texpack_reset();
    render_set_packs({});
    g_cfg.ports = saved_ports_;
    fs::remove_all(root_);
    EXPECT_EQ(gl_error(), 0u) << "a GL error";
  }
  std::string folder(char const* name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }
  void picture(std::string const& dir, std::string const& name, u32 rgba, u32 side = 4) {
    write_file(dir + "/" + name, solid_png(side, side, rgba));
  }

  fs::path root_;
  std::map<std::string, std::string> saved_ports_;
};

// A 16-colour 8 x 8 texture: texel 0 colour 1, every other texel colour 2
// (or, with `mixed`, colours 1 and 2 alike often), in palette pb.
struct Fixture {
  Render3dJob job = random_job(11);
  u32 tp = tex_param(0x2000, 3, 8, 8);
  u32 pb = 4;
  Fixture() {
    // Each byte holds two texels, the left one in the low four bits: 0x22 is colour 2 twice, and
    // 0x21 is colour 1 followed by colour 2.
    for (int i = 0; i < 32; ++i) job.tex[0x2000 + i] = 0x22;
    job.tex[0x2000] = 0x21;
    // Base 4 starts at colour 32, so these are colours 33 and 34. Colours are 15 bits with red
    // lowest.
    set_pal(job, pb * 8 + 1, 0x001F);  // red
    set_pal(job, pb * 8 + 2, 0x7C00);  // blue
  }
  u64 exact() const { return texpack_hash(job, tp, pb, true); }
  u64 shape() const { return texpack_hash(job, tp, pb, false); }
  // The hash is worked out anew on each call, so a change to the job between two calls counts as
  // another texture or palette.
  int lookup(u32* tint = nullptr) const { return texpack_lookup(job, tp, pb, exact(), tint); }
};

// Red is in the lowest byte, as in texture_colour; a tint has the same order without the alpha.
constexpr u32 kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF;

// ---- lookups ----

TEST_F(TexPack, TheFirstFolderWinsAndExactBeatsShapeBeatsTinted) {
  Fixture f;
  std::string a = folder("a"), b = folder("b");
  picture(b, hex16(f.exact()) + ".png", kGreen);
  picture(a, "face__" + hex16(f.exact()) + ".png", kRed);
  picture(a, "s" + hex16(f.shape()) + ".png", kBlue);
  picture(b, "t" + hex16(f.shape()) + ".png", kWhite);
  display_set_texture_packs({a, b});
  u32 tint = 0;
  EXPECT_EQ(texture_colour(f.lookup(&tint)), kRed) << "the first folder's exact picture";
  // White stands for no tint; exact and shape pictures are drawn in their own colours.
  EXPECT_EQ(tint, 0xFFFFFFu);

  display_set_texture_packs({b, a});
  EXPECT_EQ(texture_colour(f.lookup(&tint)), kGreen);

  fs::remove(fs::path(a) / ("face__" + hex16(f.exact()) + ".png"));
  fs::remove(fs::path(b) / (hex16(f.exact()) + ".png"));
  // Folder b comes first here and still holds a tinted picture, yet the shape picture of a is
  // expected.
  display_set_texture_packs({b, a});
  EXPECT_EQ(texture_colour(f.lookup(&tint)), kBlue) << "the shape picture, from the second folder";
  EXPECT_EQ(tint, 0xFFFFFFu);
  // another palette: the same shape picture
  EXPECT_EQ(
      texture_colour(texpack_lookup(f.job, f.tp, f.pb + 1, texpack_hash(f.job, f.tp, f.pb + 1, true), &tint)),
      kBlue);

  fs::remove(fs::path(a) / ("s" + hex16(f.shape()) + ".png"));
  display_set_texture_packs({a, b});
  EXPECT_EQ(texture_colour(f.lookup(&tint)), kWhite) << "the tinted picture";
  EXPECT_EQ(tint, 0x00FF0000u) << "blue, 63 of the texels";
  u32 none = 0;
  // Bit 29 is part of the hashed header, so flipping it leaves no file that matches. The tint is
  // still written on a miss, as the next line checks.
  EXPECT_EQ(texpack_lookup(f.job, f.tp ^ 1u << 29, f.pb, 0, &none), 0) << "another texture";
  EXPECT_EQ(none, 0xFFFFFFu);
}

TEST_F(TexPack, TintsAreTheMostFrequentOpaqueColourCachedPerTextureAndPalette) {
  std::string a = folder("a");
  // red in half the texels, the first met: of equal counts the first wins
  Fixture f;
  // Every byte now holds colours 1 and 2 once, 32 texels each; texel 0 is red, so red wins the
  // tie.
  for (int i = 0; i < 32; ++i) f.job.tex[0x2000 + i] = 0x21;
  // with colour 0 transparent and every texel colour 0: none is opaque
  Fixture clear;
  clear.tp |= 1u << 29;
  for (int i = 0; i < 32; ++i) clear.job.tex[0x2000 + i] = 0;
  picture(a, "t" + hex16(f.shape()) + ".png", kWhite);
  picture(a, "t" + hex16(clear.shape()) + ".png", kWhite);
  display_set_texture_packs({a});
  u32 tint = 0;
  EXPECT_GT(f.lookup(&tint), 0);
  EXPECT_EQ(tint, 0x000000FFu);
  tint = 0;
  EXPECT_GT(clear.lookup(&tint), 0);
  // With no opaque texel to count, the tint falls back to white.
  EXPECT_EQ(tint, 0xFFFFFFu);
  // the tint of a texture and palette is kept by its exact hash, also over
  // a folder change
  u64 exact = f.exact();
  set_pal(f.job, f.pb * 8 + 1, 0x03E0);
  display_set_texture_packs({a});
  // Passes the hash from before the colour changed: the answer is the stored red, not the green
  // now in the palette.
  EXPECT_GT(texpack_lookup(f.job, f.tp, f.pb, exact, &tint), 0);
  EXPECT_EQ(tint, 0x000000FFu);
  // The lookup hashes the new palette, finds no stored tint under that hash and counts again.
  EXPECT_GT(f.lookup(&tint), 0);
  EXPECT_EQ(tint, 0x0000FF00u) << "another palette, another tint";
}

TEST_F(TexPack, HiddenTexturesAnswerMinusOneAndAreStillDumped) {
  Fixture f;
  // Neither of the two nested folders exists yet; the dump has to create both.
  std::string a = folder("a"), d = (root_ / "dump" / "deeper").string();
  picture(a, hex16(f.exact()) + ".png", kRed);
  g_cfg.ports["tex-dump"] = d;
  EXPECT_TRUE(texpack_active()) << "a dump folder";
  display_set_texture_packs({a});
  // Hash 1 belongs to no texture of the test; it shows that the list comes back whole and in its
  // order.
  display_set_texture_hidden({f.exact(), 1});
  EXPECT_EQ(display_texture_hidden(), (std::vector<u64>{f.exact(), 1}));
  u32 tint = 0;
  // -1 means draw nothing, while 0 would mean draw the game's own texture. It wins over the
  // picture that exists for this hash.
  EXPECT_EQ(f.lookup(&tint), -1);
  EXPECT_EQ(tint, 0xFFFFFFu);
  EXPECT_TRUE(fs::is_regular_file(fs::path(d) / (hex16(f.exact()) + ".png")));
  // the folder list changes; the hidden set stays
  display_set_texture_packs({a});
  EXPECT_EQ(f.lookup(), -1);
  display_set_texture_hidden({});
  // With the hidden set empty, the picture is found again without setting the folders anew.
  EXPECT_EQ(texture_colour(f.lookup()), kRed);
}

TEST_F(TexPack, ActiveWithFoldersADumpOrHiddenTexturesOnly) {
  // SetUp has cleared the options, so nothing is switched on at this point.
  EXPECT_FALSE(texpack_active());
  display_set_texture_hidden({5});
  EXPECT_TRUE(texpack_active());
  display_set_texture_hidden({});
  EXPECT_FALSE(texpack_active()) << "an empty hidden set turns hiding off";
  display_set_texture_packs({folder("a")});
  EXPECT_TRUE(texpack_active());
  display_set_texture_packs({});
  EXPECT_FALSE(texpack_active());
}

TEST_F(TexPack, TheOptionsGiveTheFoldersAndSkinsReplaceThem) {
  Fixture f;
  std::string a = folder("a"), b = folder("b");
  picture(a, hex16(f.exact()) + ".png", kRed);
  picture(b, hex16(f.exact()) + ".png", kGreen);
  // Folders are separated by semicolons, and empty entries are dropped: this list has two folders,
  // b ahead of a.
  g_cfg.ports["tex-pack"] = ";" + b + ";;" + a + ";";
  // The folders are read no later than the first lookup, so the capture has to begin before it to
  // get the count line.
  testing::internal::CaptureStderr();
  EXPECT_EQ(texture_colour(f.lookup()), kGreen);
  std::string log = testing::internal::GetCapturedStderr();
  // Both files carry the same hash, so they count as one picture.
  EXPECT_NE(log.find("3D: texture packs: 1 pictures, 0 shapes, in 2 folder(s)"), std::string::npos) << log;
  // The list set by call takes the place of the option's: b is no longer searched, so red is found
  // instead of green.
  display_set_texture_packs({a});
  EXPECT_EQ(texture_colour(f.lookup()), kRed);
}

// Exact hashes 1 and 2 make two pictures though four files name them, and the two s files share
// one shape. Files with a t and the text file add nothing. All four folders are counted, the empty
// and the missing one too.
TEST_F(TexPack, TheCountLineCountsAHashOnceAndLeavesTintedPicturesOut) {
  std::string a = folder("a"), b = folder("b"), c = folder("c");
  picture(a, "0000000000000001.png", kRed);
  picture(a, "x__0000000000000001.png", kRed);  // the same hash in one folder
  picture(b, "0000000000000001.png", kRed);     // and in another
  picture(b, "0000000000000002.png", kRed);
  picture(a, "s0000000000000001.png", kRed);
  picture(b, "s0000000000000001.png", kRed);
  picture(a, "t0000000000000001.png", kRed);
  picture(b, "t0000000000000003.png", kRed);
  picture(a, "notes.txt", kRed);
  testing::internal::CaptureStderr();
  display_set_texture_packs({a, b, c, (root_ / "missing").string()});
  display_set_texture_packs({});
  std::string log = testing::internal::GetCapturedStderr();
  // First and last position are equal when the text occurs once; the next check makes sure that it
  // occurs at all.
  EXPECT_EQ(log.find("3D: texture packs"), log.rfind("3D: texture packs")) << "an empty list logs nothing";
  EXPECT_NE(log.find("3D: texture packs: 2 pictures, 1 shapes, in 4 folder(s)"), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot"), std::string::npos) << "a missing folder is silent: " << log;
}

TEST_F(TexPack, SettingTheSameListReloadsFromDisk) {
  Fixture f;
  std::string a = folder("a");
  picture(a, hex16(f.exact()) + ".png", kRed);
  display_set_texture_packs({a});
  int first = f.lookup();
  EXPECT_EQ(texture_colour(first), kRed);
  // The same texture name means that the picture was not uploaded a second time.
  EXPECT_EQ(f.lookup(), first) << "loaded once";
  // Overwrites the file while its texture is in use; only setting the folders again may bring the
  // new content in.
  picture(a, hex16(f.exact()) + ".png", kGreen);
  EXPECT_EQ(texture_colour(f.lookup()), kRed) << "kept until the folders change";
  display_set_texture_packs({a});
  EXPECT_EQ(texture_colour(f.lookup()), kGreen);
}

// ---- pictures that do not load ----

GLint g_fake_limit = 0;
PFNGLGETINTEGERVPROC g_real_get_integer = nullptr;
// Stands in for glGetIntegerv and changes the answer for the largest texture size alone.
// g_real_get_integer must be set before this is installed, as the call goes through it first.
void APIENTRY fake_get_integer(GLenum name, GLint* out) {
  g_real_get_integer(name, out);
  if (name == GL_MAX_TEXTURE_SIZE) *out = g_fake_limit;
}

// Every broken file must give 0 and one message. The failure is then remembered without a further
// message until the folders are set again, otherwise a bad file would be opened and logged with
// each lookup.
TEST_F(TexPack, BadPicturesSayCannotLoadOnceUntilTheFoldersChange) {
  GLint limit = 0;
  gl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  ASSERT_GT(limit, 0);
  struct Case {
    char const* name;
    std::vector<u8> bytes;
  };
  std::vector<u8> good = solid_png(2, 2, kRed);
  // Signature and IHDR chunk take 8 + 25 = 33 bytes, so the cut at 40 falls inside the type of the
  // IDAT chunk: the size can be read, the pixels cannot.
  std::vector<u8> truncated(good.begin(), good.begin() + 40);
  std::vector<Case> cases = {
      {"not_a_png", {'h', 'e', 'l', 'l', 'o'}},
      {"empty_file", {}},
      {"truncated", truncated},
      {"zero_wide", solid_png(0, 4, kRed)},
      {"zero_high", solid_png(4, 0, kRed)},
      {"a_pixel_wider_than_the_gl_allows", solid_png(static_cast<u32>(limit) + 1, 1, kRed)},
      {"a_pixel_higher_than_the_gl_allows", solid_png(1, static_cast<u32>(limit) + 1, kRed)},
      {"above_64_mpixels", solid_png(16384, 4097, kRed)},
  };
  std::string a = folder("a");
  std::vector<Fixture> textures(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Places the textures 0x100 bytes apart; each has 32 bytes of texels, so they do not overlap
    // and each case gets a hash of its own.
    textures[i].tp = tex_param(0x2000 + 0x100 * static_cast<u32>(i), 3, 8, 8);
    write_file(a + "/" + cases[i].name + "__" + hex16(textures[i].exact()) + ".png", cases[i].bytes);
  }
  display_set_texture_packs({a});
  // The second round shows that setting the folders clears the kept failures: the first lookup of
  // each file has to log again.
  for (int round = 0; round < 2; ++round) {
    // All cases are looked up once before any is repeated, so the memory must hold more than the
    // latest failure.
    for (int twice = 0; twice < 2; ++twice)
      for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(textures[i].lookup(), 0);
        std::string log = testing::internal::GetCapturedStderr();
        size_t at = log.find("3D: texture pack: cannot load " + a + "/" + cases[i].name + "__");
        if (twice)
          EXPECT_EQ(log, "") << "the failure is kept";
        else
          EXPECT_NE(at, std::string::npos) << log;
      }
    display_set_texture_packs({a});  // tried again after a folder change
  }
}

TEST_F(TexPack, SidesUpToTheGlLimitLoad) {
  g_real_get_integer = gl::glGetIntegerv;
  gl::glGetIntegerv = fake_get_integer;
  g_fake_limit = 64;
  Fixture ok, wide;
  // Another address gives another hash, so the two pictures do not share a file name.
  wide.tp = tex_param(0x3000, 3, 8, 8);
  std::string a = folder("a");
  // 64 is just at the limit set above and must load; 65 is one past it and must not.
  write_file(a + "/" + hex16(ok.exact()) + ".png", solid_png(64, 64, kRed));
  write_file(a + "/" + hex16(wide.exact()) + ".png", solid_png(65, 64, kRed));
  display_set_texture_packs({a});
  testing::internal::CaptureStderr();
  EXPECT_EQ(texture_colour(ok.lookup(), 64), kRed);
  EXPECT_EQ(wide.lookup(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  // Put back before the checks, so that later tests and TearDown use the real function again.
  gl::glGetIntegerv = g_real_get_integer;
  EXPECT_NE(log.find("cannot load " + a + "/" + hex16(wide.exact())), std::string::npos) << log;
  EXPECT_EQ(log.find(hex16(ok.exact())), std::string::npos) << log;
}

bool g_fail_upload = false;
PFNGLGENERATETEXTUREMIPMAPPROC g_real_mipmap = nullptr;
PFNGLGETERRORPROC g_real_get_error = nullptr;
bool g_upload_error = false;
// Lets the real call do its work and then arms an error, as if memory had run out during the
// upload.
void APIENTRY failing_mipmap(GLuint tex) {
  g_real_mipmap(tex);
  g_upload_error = g_fail_upload;
}
// Reports the armed error a single time and then passes on to the real function. Code that reads
// errors until none is left would never finish if this kept answering.
GLenum APIENTRY fake_get_error() {
  if (g_upload_error) {
    g_upload_error = false;
    return GL_OUT_OF_MEMORY;
  }
  return g_real_get_error();
}

TEST_F(TexPack, AFailedUploadIsNoTexture) {
  Fixture f;
  std::string a = folder("a");
  picture(a, hex16(f.exact()) + ".png", kRed);
  display_set_texture_packs({a});
  g_real_mipmap = gl::glGenerateTextureMipmap;
  g_real_get_error = gl::glGetError;
  gl::glGenerateTextureMipmap = failing_mipmap;
  gl::glGetError = fake_get_error;
  g_fail_upload = true;
  testing::internal::CaptureStderr();
  int tex = f.lookup();
  std::string log = testing::internal::GetCapturedStderr();
  g_fail_upload = false;
  gl::glGenerateTextureMipmap = g_real_mipmap;
  gl::glGetError = g_real_get_error;
  // The texture object may exist by then, but a lookup must not hand out one whose upload raised
  // an error.
  EXPECT_EQ(tex, 0);
  EXPECT_NE(log.find("3D: texture pack: cannot load"), std::string::npos) << log;
}

bool g_alarm = false;
// Only sets a flag: its purpose is to interrupt a blocked call, so that the test fails instead of
// hanging.
void on_alarm(int) { g_alarm = true; }

// Opening a FIFO for reading normally blocks until something writes to it, which would freeze the
// renderer. The test covers both ways to meet one: already there when the folder is scanned, and
// put in place of a picture afterwards.
TEST_F(TexPack, AFifoNamedAsAPictureAnswersAtOnce) {
  Fixture f, later;
  later.tp = tex_param(0x3000, 3, 8, 8);
  std::string a = folder("a");
  ASSERT_EQ(mkfifo((a + "/" + hex16(f.exact()) + ".png").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((a + "/0123456789abcdef.png").c_str(), 0600), 0);
  std::string swapped = a + "/" + hex16(later.exact()) + ".png";
  picture(a, hex16(later.exact()) + ".png", kRed);
  // an open that waited for a writer would be cut short by the alarm
  struct sigaction sa {};
  // The flags stay 0, without SA_RESTART, so an interrupted open returns with an error and does
  // not start waiting again.
  sa.sa_handler = on_alarm;
  struct sigaction old {};
  sigaction(SIGALRM, &sa, &old);
  g_alarm = false;
  alarm(5);
  testing::internal::CaptureStderr();
  display_set_texture_packs({a});
  std::string scan = testing::internal::GetCapturedStderr();
  // The scan has already left this FIFO out, so the lookup finds no picture under its hash.
  EXPECT_EQ(f.lookup(), 0);
  fs::remove(swapped);
  ASSERT_EQ(mkfifo(swapped.c_str(), 0600), 0);  // a FIFO in place of a picture after the scan
  testing::internal::CaptureStderr();
  EXPECT_EQ(later.lookup(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  // The alarm is cancelled before the old handler returns; SIGALRM's default action would end the
  // process.
  alarm(0);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_FALSE(g_alarm) << "a lookup waited on a FIFO";
  // Two FIFOs and one real file have valid names, but only the file counts.
  EXPECT_NE(scan.find("1 pictures, 0 shapes"), std::string::npos) << "FIFOs are no pictures: " << scan;
  EXPECT_NE(log.find("cannot load " + swapped), std::string::npos) << log;
}

// ---- the dump ----

std::vector<std::string> lines_of(std::string const& path) {
  std::ifstream f(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

TEST_F(TexPack, EachTextureIsDumpedOnceWithItsIndexLine) {
  Fixture f, g;
  g.tp = tex_param(0x4000, 5, 16, 8, true);
  // Only f gets a frame number; g keeps 0, and the two index lines below must tell them apart.
  f.job.frame = 7;
  std::string d = (root_ / "d").string();
  g_cfg.ports["tex-dump"] = d;
  // Three rounds stand for three frames that use the same textures; the index must still end with
  // one line for each.
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(f.lookup(), 0);
    EXPECT_EQ(texpack_lookup(g.job, g.tp, g.pb, texpack_hash(g.job, g.tp, g.pb, true), nullptr), 0);
  }
  std::vector<std::string> lines = lines_of(d + "/index.txt");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], hex16(f.exact()) + " fmt 3 8x8 frame 7 tr0 0 shape s" + hex16(f.shape()));
  EXPECT_EQ(lines[1], hex16(texpack_hash(g.job, g.tp, g.pb, true)) + " fmt 5 16x8 frame 0 tr0 1 shape s" +
                          hex16(texpack_hash(g.job, g.tp, g.pb, false)));
  // the picture: the texture at its size, texel 0 red, the others blue
  Picture got;
  ASSERT_TRUE(picture_load(d + "/" + hex16(f.exact()) + ".png", got));
  ASSERT_EQ(got.w, 8);
  ASSERT_EQ(got.h, 8);
  // The first two pixels are enough to show the order of texels in a byte and that red and blue
  // are not swapped.
  EXPECT_EQ(got.rgb[0] << 16 | got.rgb[1] << 8 | got.rgb[2], 0xFF0000);
  EXPECT_EQ(got.rgb[3] << 16 | got.rgb[4] << 8 | got.rgb[5], 0x0000FF);
  // a folder change keeps what was dumped
  display_set_texture_packs({});
  f.lookup();
  EXPECT_EQ(lines_of(d + "/index.txt").size(), 2u);
  // a new run appends
  texpack_reset();
  f.lookup();
  EXPECT_EQ(lines_of(d + "/index.txt").size(), 3u);
}

TEST_F(TexPack, AFailedDumpWriteIsLoggedOnceAndHasNoIndexLine) {
  Fixture f, g;
  g.tp = tex_param(0x4000, 3, 8, 8);
  std::string d = (root_ / "d").string();
  // A folder with the picture's name makes the write fail for any user, root included, which file
  // permissions would not.
  fs::create_directories(fs::path(d) / (hex16(f.exact()) + ".png"));  // no file can be written there
  g_cfg.ports["tex-dump"] = d;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    f.lookup();
    g.lookup();
  }
  std::string log = testing::internal::GetCapturedStderr();
  std::string line = "cannot write " + d + "/" + hex16(f.exact()) + ".png";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // Three lookups but one message: the failed texture counts as dealt with and is not tried in
  // each frame.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "not tried again:\n" << log;
  std::vector<std::string> lines = lines_of(d + "/index.txt");
  // Only g has a line, so each entry of the index has its picture beside it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 16), hex16(g.exact()));
}

TEST_F(TexPack, AnIndexThatCannotBeWrittenIsLoggedOnce) {
  Fixture f, g;
  g.tp = tex_param(0x4000, 3, 8, 8);
  std::string d = (root_ / "d").string();
  // The same trick for the index itself: a folder of that name cannot be opened for writing.
  fs::create_directories(fs::path(d) / "index.txt");
  g_cfg.ports["tex-dump"] = d;
  testing::internal::CaptureStderr();
  f.lookup();
  g.lookup();
  std::string log = testing::internal::GetCapturedStderr();
  std::string line = "cannot write " + d + "/index.txt";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  // The broken index does not stop the pictures; g is still written after the failure with f.
  EXPECT_TRUE(fs::is_regular_file(fs::path(d) / (hex16(g.exact()) + ".png")));
}

// ---- the CPU decoder against the renderer's ----

TEST_F(TexPack, DecodedTexelsMatchTheRenderersInEveryFormat) {
  texpack_reset();  // no packs: the renderer draws the DS texels
  struct Format {
    int format, w, h;
    u32 addr;
  };
  Format const formats[] = {{1, 16, 8, 0x01000}, {2, 32, 16, 0x02000}, {3, 16, 16, 0x00400},
                            {4, 8, 16, 0x10000}, {5, 32, 32, 0x00800}, {5, 16, 32, 0x40200},
                            {6, 16, 8, 0x03000}, {7, 16, 16, 0x7FF00}};
  u32 seed = 1;
  for (Format const& f : formats)
    for (bool tr0 : {false, true}) {
      SCOPED_TRACE("format " + std::to_string(f.format) + " at " + std::to_string(f.addr));
      scene_reset();
      // Base and random seed both move on with each pass, so no two cases share palette or texels.
      u32 tp = tex_param(f.addr, f.format, f.w, f.h, tr0), pb = 0x0ABC + seed;
      std::ostringstream q;
      // one texel more on every side, clamped: every texel drawn whole
      q << "disp3d 1\nclearcolor 0\nquad 0x001F0000 " << tp << " " << pb << " 7 7 " << 9 + f.w << " "
        << 9 + f.h << " 0 4096 31,31,31 -1 -1 " << f.w + 1 << " " << f.h + 1 << "\n";
      ASSERT_EQ(scene_commands(q.str()), "");
      Render3dJob& job = scene_job();
      // Memory is filled after the commands have built the scene; renderer and decoder then read
      // the same job.
      std::mt19937 rng(seed++);
      for (u8& b : job.tex) b = static_cast<u8>(rng());
      for (u8& b : job.pal) b = static_cast<u8>(rng());
      Pixels got = render_at(job, 1);
      int w = 0, h = 0;
      std::vector<u8> rgba = texpack_decode(job, tp, pb & 0x1FFF, &w, &h);
      ASSERT_EQ(w, f.w);
      ASSERT_EQ(h, f.h);
      int bad = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          u8 const* c = &rgba[(static_cast<size_t>(y) * w + x) * 4];
          u32 a = (c[3] * 31u + 127) / 255;
          // Brings the decoded bytes to the packing of Pixels. A texel without alpha has to be 0
          // as a whole, because the clear colour shows there whatever its colour bits are.
          u32 want = a ? (c[0] >> 2) | (c[1] >> 2) << 6 | (c[2] >> 2) << 12 | a << 18 : 0;
          // Every mismatch is counted, but only the first four are printed, so a broken format
          // does not flood the log.
          if (got.at(8 + x, 8 + y) != want && bad++ < 4)
            ADD_FAILURE() << "texel (" << x << "," << y << ") drawn " << pixel_text(got.at(8 + x, 8 + y))
                          << ", decoded " << pixel_text(want);
        }
      EXPECT_EQ(bad, 0);
    }
}

// Two quads share their texels and differ in palette, so one shape hash covers both. The tinted
// picture would fit either, but the second quad is hidden by its exact hash.
TEST_F(TexPack, ThePictureIsDrawnTintedInPlaceOfTheTexture) {
  scene_reset();
  u32 tp = tex_param(0x2000, 3, 8, 8);
  ASSERT_EQ(scene_commands("disp3d 1\nclearcolor 0\nquad 0x001F0000 " + std::to_string(tp) +
                           " 4 16 16 48 48 0 4096 31,31,31 0 0 8 8\n"
                           "quad 0x001F0000 " +
                           std::to_string(tp) + " 5 64 16 96 48 0 4096 31,31,31 0 0 8 8\n"),
            "");
  Render3dJob& job = scene_job();
  for (int i = 0; i < 32; ++i) job.tex[0x2000 + i] = 0x22;
  set_pal(job, 4 * 8 + 2, 0x03E0);  // palette 4: green texels
  set_pal(job, 5 * 8 + 2, 0x7C00);  // palette 5: blue
  std::string a = folder("a");
  // The hash must be taken after texels and colours are written, or the file name would not match.
  // The picture is 16 x 16 for an 8 x 8 texture: its size is free, and it still covers the same
  // area.
  picture(a, "t" + hex16(texpack_hash(job, tp, 4, false)) + ".png", kWhite, 16);
  display_set_texture_packs({a});
  display_set_texture_hidden({texpack_hash(job, tp, 5, true)});
  Pixels got = render_at(job, 1);
  // The centre of the first quad: white times the green tint leaves green at 63 with full alpha.
  EXPECT_EQ(got.at(32, 32), 63u << 6 | 31u << 18) << pixel_text(got.at(32, 32));
  // The centre of the second quad: nothing was drawn, so the clear colour 0 is left.
  EXPECT_EQ(got.at(80, 32), 0u) << "hidden: " << pixel_text(got.at(80, 32));
}

}  // namespace
