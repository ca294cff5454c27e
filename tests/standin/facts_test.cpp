// The stand-ins' facts header against what the build checked and made: the
// judge and fixed-word places carttool checked against each program, and
// the texture hashes worked out again here from the cartridge's own files.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cart_standin_km1_arm9.h"
#include "cart_standin_km2_arm9.h"
#include "cart_standin_ryx_arm9.h"
#include "standin_facts.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the whole file at once. A file that can't be opened gives an empty vector, which the size
// check in the texture test turns into a failure.
Bytes read(std::string const& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Little-endian word at a byte offset: 78 56 34 12 reads as 0x12345678. A word that would run past
// the end reads as 0, so a short image can't cause a read outside the vector here.
std::uint32_t u32(Bytes const& b, std::size_t at) {
  return at + 4 <= b.size() ? b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24 : 0;
}

// A file of the image by its path, through the name and allocation tables.
Bytes file(Bytes const& rom, std::string const& path) {
  // The cartridge header holds the offset of the name table at 0x40 and of the allocation table at
  // 0x48. Directory 0 is the root, where the walk starts.
  std::uint32_t fnt = u32(rom, 0x40), fat = u32(rom, 0x48), dir = 0;
  std::size_t begin = 0;
  for (;;) {
    std::size_t slash = path.find('/', begin);
    bool last = slash == std::string::npos;
    std::string part = path.substr(begin, last ? std::string::npos : slash - begin);
    // Each directory has an 8-byte entry: the offset of its name list, relative to the table, and
    // the id of its first file.
    std::uint32_t p = fnt + u32(rom, fnt + 8 * dir), id = u32(rom, fnt + 8 * dir + 4) & 0xFFFF;
    bool found = false;
    while (!found && p < rom.size() && rom[p]) {
      // The low seven bits of an entry's first byte are the name's length; bit 7 marks a
      // directory. A zero byte ends the list.
      std::uint32_t len = rom[p] & 0x7F;
      std::string name(rom.begin() + p + 1, rom.begin() + p + 1 + len);
      if (rom[p] & 0x80) {
        if (name == part && !last) {
          // A directory's id follows its name; the low 12 bits are its index among the 8-byte
          // entries.
          dir = (rom[p + 1 + len] | rom[p + 2 + len] << 8) & 0xFFF;
          found = true;
        }
        p += len + 3;
      } else {
        if (name == part && last)
          return Bytes(rom.begin() + u32(rom, fat + 8 * id), rom.begin() + u32(rom, fat + 8 * id + 4));
        // File ids are not stored with the names: they count up from the directory's first id, so
        // directory entries must leave the count alone.
        ++id;
        p += len + 1;
      }
    }
    if (!found) return {};
    begin = slash + 1;
  }
}

// FNV-1a over format, width, height and colour-0 transparency, then the
// texels and, for an exact hash, the 16 palette colours.
std::uint64_t hash(Bytes const& texels, Bytes const* palette, std::uint32_t w, std::uint32_t h) {
  // The standard 64-bit FNV-1a starting value; feed xors a byte in first and multiplies
  // afterwards.
  std::uint64_t v = 0xCBF29CE484222325ull;
  auto feed = [&](std::uint8_t b) { v = (v ^ b) * 0x100000001B3ull; };
  for (std::uint32_t word : {3u, w, h, 1u})
    for (int k = 0; k < 4; ++k) feed(static_cast<std::uint8_t>(word >> (8 * k)));
  // Two texels share a byte, so a 128 x 256 sheet feeds 16384 bytes. A shorter file counts as
  // padded with zeros, which matches load3d clearing its buffer before it reads.
  for (std::size_t i = 0; i < w * h / 2; ++i) feed(i < texels.size() ? texels[i] : 0);
  if (palette)
    for (std::size_t i = 0; i < 32; ++i) feed(i < palette->size() ? (*palette)[i] : 0);
  return v;
}

// Holds each place twice, as the facts header gives it and as the generated cartridge header does,
// so the first test just compares the pairs.
struct Game {
  char const* key;
  std::uint32_t judge, judge_checked, song_clock, song_clock_checked;
  std::uint64_t const* life_bar;
  std::uint64_t const* atlases;
  std::uint64_t approach, judge_sheet, spinner;
};

Game const kGames[] = {
    {"ryx", standin::ryx::kJudge, cart_standin_ryx_arm9::judge, standin::ryx::kSongClock,
     cart_standin_ryx_arm9::fw_song_clock, standin::ryx::kLifeBarTextures, standin::ryx::kAtlasTextures,
     standin::ryx::kApproachShape, standin::ryx::kJudgeShape, standin::ryx::kSpinnerShape},
    {"km1", standin::km1::kJudge, cart_standin_km1_arm9::judge, standin::km1::kSongClock,
     cart_standin_km1_arm9::fw_song_clock, standin::km1::kLifeBarTextures, standin::km1::kAtlasTextures,
     standin::km1::kApproachShape, standin::km1::kJudgeShape, standin::km1::kSpinnerShape},
    {"km2", standin::km2::kJudge, cart_standin_km2_arm9::judge, standin::km2::kSongClock,
     cart_standin_km2_arm9::fw_song_clock, standin::km2::kLifeBarTextures, standin::km2::kAtlasTextures,
     standin::km2::kApproachShape, standin::km2::kJudgeShape, standin::km2::kSpinnerShape},
};

TEST(StandinFacts, PlacesAreThoseTheProgramsHave) {
  for (Game const& g : kGames) {
    EXPECT_EQ(g.judge, g.judge_checked) << g.key;
    EXPECT_EQ(g.song_clock, g.song_clock_checked) << g.key;
  }
}

TEST(StandinFacts, TextureHashesAreThoseOfTheCartridgesFiles) {
  for (Game const& g : kGames) {
    Bytes rom = read(std::string(STANDIN_DIR) + "/" + g.key + ".nds");
    // A fatal check: the table lookups below need a real image, and a failure here ends the test
    // for the remaining games too.
    ASSERT_GT(rom.size(), 0x200u) << g.key;
    auto tex = [&](char const* name) { return file(rom, std::string("data/3d/") + name + ".ntft"); };
    auto pal = [&](char const* name) { return file(rom, std::string("data/3d/") + name + ".ntfp"); };
    char const* bars[4] = {"gauge_frame", "gauge_fill", "gauge_cap", "gauge_tick"};
    // The sizes are part of the hash, so they have to agree with draw9.c's texture table: 8 << 4
    // is 128 and 8 << 1 is 16.
    std::uint32_t bar_w[4] = {128, 128, 16, 16}, bar_h[4] = {16, 16, 16, 16};
    for (int k = 0; k < 4; ++k) {
      Bytes p = pal(bars[k]);
      EXPECT_EQ(hash(tex(bars[k]), &p, bar_w[k], bar_h[k]), g.life_bar[k]) << g.key << " " << bars[k];
    }
    // One sheet of texels under four palettes gives four hashes; the order is that of the note
    // group colours.
    char const* colours[4] = {"marker_y", "marker_g", "marker_b", "marker_r"};
    for (int k = 0; k < 4; ++k) {
      Bytes p = pal(colours[k]);
      EXPECT_EQ(hash(tex("marker"), &p, 128, 256), g.atlases[k]) << g.key << " " << colours[k];
    }
    // Without a palette the hash covers the texels alone, so recolouring these three textures
    // would not change it.
    EXPECT_EQ(hash(tex("wave_ring"), nullptr, 64, 64), g.approach) << g.key;
    EXPECT_EQ(hash(tex("hyouka"), nullptr, 256, 64), g.judge_sheet) << g.key;
    EXPECT_EQ(hash(tex("roll_base"), nullptr, 128, 128), g.spinner) << g.key;
  }
  // the two shared life-bar textures are the same in all three games
  EXPECT_EQ(standin::ryx::kLifeBarTextures[2], standin::km2::kLifeBarTextures[2]);
  // The frame differs between these two games, so a header repeating one game's values for the
  // other would fail here.
  EXPECT_NE(standin::ryx::kLifeBarTextures[0], standin::km1::kLifeBarTextures[0]);
}

}  // namespace
