// Cartridge files from the dump on disk: the file system walk's bounds,
// LZ77-stored files, and the texture decoding and its cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/game_files.h"
#include "game/customs/cart_fixture.h"
#include "game/skins/ryx_romgfx.h"
#include "machine/config.h"

namespace {

using customs_test::Bytes;
using customs_test::Cart;

// Builds cartridge images with Cart, writes them to a temporary dump and reads files and textures
// back through rom_file and game_texture. Both work from the path in g_cfg.rom and keep what they
// found between calls, so use_dump sets the path, writes the image and resets that state, and
// TearDown clears both for the next test. The TextureDecode test needs no dump: it hands bytes
// straight to texture_rgba.
class RomFiles : public ::testing::Test {
 protected:
  std::string dir = game_files::temp_folder();

  void use_dump(Bytes const& image) {
    g_cfg.rom = dir + "dump.nds";
    game_files::write_file(g_cfg.rom, image);
    // Without the reset, rom_file could go on answering from the dump it saw before; call use_dump
    // again after each change to the image.
    ryx::romgfx_reset_for_tests();
  }
  void TearDown() override {
    g_cfg.rom.clear();
    ryx::romgfx_reset_for_tests();
  }
};

std::string text_of(Bytes const& b) { return std::string(b.begin(), b.end()); }

TEST_F(RomFiles, StoredAndCompressedFiles) {
  struct Case {
    char const* what;
    Bytes stored;
    // For broken data this is what was decoded up to the break, not an empty result: a reference 2
    // back with only "q" written leaves "q".
    std::string want;
  };
  // After 0x10 come three size bytes, lowest first, then flag bytes read from the top bit, each
  // for eight items. A set bit marks a two-byte reference: the top four bits plus 3 are the
  // length, the other twelve plus 1 the distance. So 0x40 makes the second item a reference, and
  // F0 00 copies 18 bytes from 1 back; 30 01 copies 6 from 2 back, turning "ab" into "abababab".
  Case const cases[] = {
      {"plain file", customs_test::bytes_of("plain"), "plain"},
      {"a 0x10 first byte with fewer than 4 bytes stays plain",
       {0x10, 'a', 'b'},
       "\x10"
       "ab"},
      {"a file stored plain with 0x10 first is decoded all the same",
       {0x10, 3, 0, 0, 0x00, 'x', 'y', 'z', 'w'},
       "xyz"},
      {"declared size 0", {0x10, 0, 0, 0, 0x00, 'a'}, ""},
      {"the data ends early", {0x10, 10, 0, 0, 0x00, 'a', 'b'}, "ab"},
      {"distance 1, length 18 after one literal",
       {0x10, 19, 0, 0, 0x40, 'a', 0xF0, 0x00},
       std::string(19, 'a')},
      {"overlapping copy repeats a pattern", {0x10, 8, 0, 0, 0x20, 'a', 'b', 0x30, 0x01}, "abababab"},
      {"the declared size ends a reference", {0x10, 4, 0, 0, 0x40, 'a', 0xF0, 0x00}, "aaaa"},
      {"a reference before the output's start", {0x10, 5, 0, 0, 0x40, 'q', 0x00, 0x01}, "q"},
      {"a reference's second byte missing", {0x10, 5, 0, 0, 0x40, 'a', 0x10}, "a"},
      {"24-bit size, items over two flag bytes",
       {0x10, 10, 0, 0, 0x00, '0', '1', '2', '3', '4', '5', '6', '7', 0x00, '8', '9'},
       "0123456789"},
  };
  Cart c;
  // All cases share one cartridge, so a damaged file must not disturb its neighbours.
  for (std::size_t i = 0; i < std::size(cases); ++i) c.files["data/f" + std::to_string(i)] = cases[i].stored;
  use_dump(c.build());
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(text_of(ryx::rom_file("data/f" + std::to_string(i))), cases[i].want) << cases[i].what;
  EXPECT_TRUE(ryx::rom_file("data/missing").empty());
  EXPECT_TRUE(ryx::rom_file("/data/f0").empty()) << "no leading '/'";
  EXPECT_TRUE(ryx::rom_file("DATA/f0").empty()) << "case-sensitive";
}

TEST_F(RomFiles, ShortDumpsAndUnusableEntries) {
  // under 512 bytes: no file system at all
  use_dump(Bytes(511, 0));
  EXPECT_TRUE(ryx::rom_file("data/f").empty());

  Cart c;
  c.files["a/empty"] = {};
  c.files["a/ok"] = customs_test::bytes_of("ok");
  c.files["a/past"] = customs_test::bytes_of("past");
  c.files["a/reversed"] = customs_test::bytes_of("reversed");
  Bytes image = c.build();
  auto n = c.numbers();
  // The end lies one byte past the dump, the smallest overrun there is.
  Cart::set_range(image, n["a/past"], 600, static_cast<u32>(image.size()) + 1);
  // The end lies before the start, so a length taken by subtraction would be negative.
  Cart::set_range(image, n["a/reversed"], 700, 650);
  use_dump(image);
  // An empty file and a missing one look the same to the caller.
  EXPECT_TRUE(ryx::rom_file("a/empty").empty());
  // Bad ranges cost only their own files.
  EXPECT_EQ(text_of(ryx::rom_file("a/ok")), "ok");
  EXPECT_TRUE(ryx::rom_file("a/past").empty());
  EXPECT_TRUE(ryx::rom_file("a/reversed").empty());

  // an allocation table past the dump's end
  Cart::put(image, 72, static_cast<u32>(image.size()) - 4);
  // The table now starts 4 bytes before the end of the dump, and an entry takes 8, a start and an
  // end. Not even the first fits, so a file that was readable before is lost too.
  use_dump(image);
  EXPECT_TRUE(ryx::rom_file("a/ok").empty());
}

TEST_F(RomFiles, DepthDuplicatesAndLoops) {
  // nested(2) gives "d0/d1/f": the number counts the directories above the file.
  auto nested = [](int levels) {
    std::string p;
    for (int i = 0; i < levels; ++i) p += "d" + std::to_string(i) + "/";
    return p + "f";
  };
  Cart c;
  // The three paths share their upper directories, so one chain has a file on each side of the
  // depth limit.
  for (int levels : {16, 17, 18}) c.files[nested(levels)] = customs_test::bytes_of("deep");
  c.files["dup/one"] = customs_test::bytes_of("first");
  c.files["dup/two"] = customs_test::bytes_of("later");
  // every directory of a chain leads back to the root eight times over:
  // walked with a depth cap alone, 8^16 directories
  c.files["x/y/z/f"] = customs_test::bytes_of("looped");
  for (char const* in : {"x", "x/y", "x/y/z"})
    for (int k = 0; k < 8; ++k) c.links.push_back({in, "up" + std::to_string(k), 0xF000});
  Bytes image = c.build();
  // the second name becomes the first's: the later entry wins
  std::string s(image.begin(), image.end());
  // In the name table a length byte stands before each name. "one" is as long as "two", so it can
  // be written over it without moving any other entry.
  std::size_t at = s.find("\x03two");
  ASSERT_NE(at, std::string::npos);
  std::copy_n("\x03one", 4, image.begin() + static_cast<long>(at));
  use_dump(image);

  EXPECT_EQ(text_of(ryx::rom_file(nested(16))), "deep") << "16 levels below the root";
  EXPECT_TRUE(ryx::rom_file(nested(17)).empty());
  EXPECT_TRUE(ryx::rom_file(nested(18)).empty());
  EXPECT_EQ(text_of(ryx::rom_file("dup/one")), "later");
  EXPECT_EQ(text_of(ryx::rom_file("x/y/z/f")), "looped");
  // up0 leads to the root, where the walk began, so nothing is listed a second time under the
  // longer path.
  EXPECT_TRUE(ryx::rom_file("x/up0/x/y/z/f").empty()) << "a directory is walked once";
}

TEST_F(RomFiles, UnreadableDumpIsNotRetried) {
  g_cfg.rom = dir + "later.nds";
  ryx::romgfx_reset_for_tests();
  EXPECT_TRUE(ryx::rom_file("data/f").empty());
  Cart c;
  c.files["data/f"] = customs_test::bytes_of("here now");
  game_files::write_file(g_cfg.rom, c.build());
  // The failed first read is remembered. A dump that appears later is not seen until
  // romgfx_reset_for_tests() runs.
  EXPECT_TRUE(ryx::rom_file("data/f").empty());
}

// RGBA of one texel.
std::vector<int> texel(std::vector<u8> const& rgba, std::size_t i) {
  // Widened to int so that a failure prints numbers and not characters.
  return {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3]};
}

TEST(TextureDecode, PalettesAndTexelLayouts) {
  // 16 colours: low nibble first; colour 1 = red 31, 2 = green 1 + blue 16
  // with bit 15 set
  std::vector<u8> pal = {0xFF, 0x7F, 0x1F, 0x00, 0x20, 0xC0};
  std::vector<u8> tex4 = {0x10, 0x32, 0x00, 0x00};  // texels 0 1 2 3, then zeros
  // Format 3 packs two texels into a byte, so 4 x 2 texels use all four bytes of tex4; format 2,
  // further down, packs four.
  auto rgba = ryx::texture_rgba(tex4, pal, 3, 4, 2);
  ASSERT_EQ(rgba.size(), 4u * 2 * 4);
  // Its palette entry is white, so the transparency comes from the index and not from the colour.
  EXPECT_EQ(texel(rgba, 0), (std::vector<int>{0, 0, 0, 0})) << "index 0 is transparent";
  EXPECT_EQ(texel(rgba, 1), (std::vector<int>{255, 0, 0, 255}));
  // The bytes 20 C0 make 0xC020: green 1 gives 255 / 31 = 8, blue 16 gives 4080 / 31 = 131, both
  // rounded down.
  EXPECT_EQ(texel(rgba, 2), (std::vector<int>{0, 8, 131, 255})) << "floor(v * 255 / 31), bit 15 ignored";
  // Three colours are present, so index 3 has no entry; it becomes transparent instead of failing
  // the picture.
  EXPECT_EQ(texel(rgba, 3), (std::vector<int>{0, 0, 0, 0})) << "past the palette";

  // a palette of 4 bytes: index 1 from bytes 2 and 3, index 2 and up transparent
  std::vector<u8> four = {0x00, 0x00, 0x00, 0x7C};
  // 0x21 holds index 1, then index 2. Index 1 is 0x7C00, full blue, and index 2 lies past the two
  // colours.
  rgba = ryx::texture_rgba({0x21, 0x00}, four, 3, 2, 2);
  EXPECT_EQ(texel(rgba, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(texel(rgba, 1), (std::vector<int>{0, 0, 0, 0}));

  // four colours, two bits a texel from the low bits up
  rgba = ryx::texture_rgba({0b11100100}, pal, 2, 4, 1);
  ASSERT_EQ(rgba.size(), 16u);
  EXPECT_EQ(texel(rgba, 0)[3], 0);
  EXPECT_EQ(texel(rgba, 1), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(texel(rgba, 2), (std::vector<int>{0, 8, 131, 255}));
  EXPECT_EQ(texel(rgba, 3)[3], 0);

  // refused: short texels, a short palette, sides of 0 or above 1024
  EXPECT_TRUE(ryx::texture_rgba({0x11}, pal, 3, 4, 1).empty());
  // Three bytes are refused, where the four above were accepted.
  EXPECT_TRUE(ryx::texture_rgba(tex4, {0x00, 0x00, 0x1F}, 3, 4, 2).empty());
  EXPECT_TRUE(ryx::texture_rgba(tex4, pal, 3, 0, 2).empty());
  // There are more than enough texels here, so the side of 1025 alone causes the refusal.
  EXPECT_TRUE(ryx::texture_rgba(std::vector<u8>(1025 * 512), pal, 3, 1025, 1).empty());
  // The largest size allowed, with exactly the 524288 bytes it needs at two texels a byte.
  EXPECT_TRUE(ryx::texture_rgba(std::vector<u8>(1 << 19), pal, 3, 1024, 1024).size() == 1024u * 1024 * 4);
}

TEST_F(RomFiles, FailedPairLoggedOnceAndCached) {
  Cart c;
  // That size needs 128 * 256 / 2 = 16384 bytes.
  c.files["data/3d/marker.ntft"] = Bytes(10, 0x11);  // far too short for 128 x 256
  c.files["data/3d/marker_b.ntfp"] = Bytes(32, 0x7F);
  use_dump(c.build());
  ::testing::internal::CaptureStderr();
  ryx::GameTex first = ryx::game_texture("marker", "marker_b", 3, 128, 256);
  // The failure itself is cached: the same request gives the same empty texture and no second log
  // line.
  ryx::GameTex again = ryx::game_texture("marker", "marker_b", 3, 128, 256);
  ryx::GameTex other = ryx::game_texture("wave_ring", "wave_ring01", 3, 64, 64);
  // marker_g is not on the cartridge either, yet the log names the size, so the size is checked
  // before the files.
  ryx::GameTex huge = ryx::game_texture("marker", "marker_g", 3, 2048, 16);
  std::string log = ::testing::internal::GetCapturedStderr();
  for (ryx::GameTex t : {first, again, other, huge}) {
    EXPECT_EQ(t.tex, 0u);
    EXPECT_EQ(t.w, 0);
    EXPECT_EQ(t.h, 0);
  }
  // Counts each place where the line occurs, so a repeated message would give 2 and fail the
  // checks below.
  auto count = [&log](std::string const& line) {
    std::size_t n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("ryx romgfx: no marker / marker_b on this cartridge\n"), 1u) << log;
  EXPECT_EQ(count("ryx romgfx: no wave_ring / wave_ring01 on this cartridge\n"), 1u) << log;
  EXPECT_EQ(count("ryx romgfx: marker (marker_g) 2048x16 is no texture size\n"), 1u) << log;
}

}  // namespace
