// Game recognition, difficulty letters, judge order, save layout bounds,
// the scene chain over main RAM and the bounded guest reads.
#include "game/core/games.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game_files.h"

using namespace game_files;

namespace {

// The whole four-character code decides: KZ2E shares three letters with KZ2J and still falls back
// to RYX. The fallback changes only the record, and g.code keeps what the cartridge said.
TEST(GameOf, PicksTheRecordByGameCode) {
  std::string dir = temp_folder();
  struct Case {
    char const* code;
    char const* id;
  } cases[] = {{"KZ2J", "KM2"}, {"KZMJ", "KM1"}, {"VLVE", "RYX"}, {"KZ2E", "RYX"}, {"ABCD", "RYX"}};
  for (Case const& c : cases) {
    ryx::Game g = ryx::game_of(rom_with_code(dir, c.code));
    EXPECT_STREQ(g.id, c.id) << c.code;
    EXPECT_EQ(g.code, std::string(c.code, 4)) << c.code;
  }
  std::filesystem::remove_all(dir);
}

// The code occupies bytes 12 to 15, so a 14-byte file supplies just two of its letters. Those must
// not leak into g.code, which stays four zero bytes. The folder itself is tried too, as a path
// that exists but yields no header.
TEST(GameOf, UnreadableOrShortFileIsTheFirstGameWithZeroCode) {
  std::string dir = temp_folder();
  write_file(dir + "short.nds", Bytes(14, 'K'));  // the code would reach byte 15
  for (std::string path : {dir + "missing.nds", dir + "short.nds", dir}) {
    ryx::Game g = ryx::game_of(path);
    EXPECT_STREQ(g.id, "RYX") << path;
    EXPECT_EQ(g.code, std::string(4, '\0')) << path;
  }
}

TEST(Games, DifficultyLetters) {
  // Letters outside e, n, h and x give 2, and case matters: 'E' is not 'e'.
  std::pair<char, int> cases[] = {{'e', 0}, {'n', 1}, {'h', 2}, {'x', 3}, {'q', 2}, {'E', 2}};
  for (auto [letter, index] : cases) EXPECT_EQ(ryx::difficulty_index(letter), index) << letter;
}

TEST(Games, JudgesInFirstThirdSecondOrder) {
  // The order is part of the result, so the addresses are compared as a sequence and not as a set.
  EXPECT_EQ(ryx::all_judges(), (std::vector<u32>{0x020681D8, 0x020BB2B4, 0x0202EE30}));
}

TEST(Games, EverySaveRecordEndsBeforeTheBlockCrc) {
  std::string dir = temp_folder();
  for (char const* code : {"VLVE", "KZMJ", "KZ2J"}) {
    ryx::Game g = ryx::game_of(rom_with_code(dir, code));
    // Records start 32 bytes into the block and each stage takes song_stride bytes. The block's
    // last two bytes hold its CRC, so a record reaching them would be overwritten by the checksum
    // or spoil it.
    u32 end = 32 + static_cast<u32>(g.stages.size()) * g.song_stride;
    u32 last_record_end = 32 + static_cast<u32>(g.stages.size() - 1) * g.song_stride +
                          static_cast<u32>(g.difficulties) * g.difficulty_stride;
    EXPECT_LE(end, g.save_block - 2) << code;
    EXPECT_LE(last_record_end, g.save_block - 2) << code;
    // The difficulties of one song must fit in its stride, or the last of them would overlap the
    // next song's first record.
    EXPECT_LE(static_cast<u32>(g.difficulties) * g.difficulty_stride, g.song_stride) << code;
    // The save holds a primary block and a backup, so it needs room for both.
    EXPECT_LE(2 * g.save_block, g.save_size) << code;
    if (std::string(code) == "KZMJ") {
      // Pins the layout by number: 32 bytes plus 600 of records.
      EXPECT_EQ(end, 632u);
    }
  }
}

// Main RAM is one global array shared by the tests, so it is zeroed on both sides of each. A
// zeroed chain reads as scene 0.
class SceneChain : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(g_main, 0, kMainSize); }
  void TearDown() override { std::memset(g_main, 0, kMainSize); }
};

// Lays the chain root -> a -> ... -> id with the given links.
void lay_chain(u32 root, std::vector<u32> const& links, u32 id) {
  // Each link is written at the address the one before it names. With the single link 0x02200000,
  // the root word holds 0x02200000 and the word there holds the id.
  u32 at = root;
  for (u32 link : links) {
    put_word(at, link);
    at = link;
  }
  put_word(at, id);
}

TEST_F(SceneChain, EachGameReadsItsDescribedScene) {
  std::string dir = temp_folder();
  for (char const* code : {"VLVE", "KZMJ", "KZ2J"}) {
    std::memset(g_main, 0, kMainSize);
    ryx::Game g = ryx::game_of(rom_with_code(dir, code));
    // A chain of depth n has n - 1 links between the root and the id: one at depth 2, a second at
    // depth 3.
    std::vector<u32> links = {0x02200000u};
    if (g.scene_depth == 3) links.push_back(0x02200100u);
    for (u32 id : {g.scene_title, g.scene_map, g.scene_song, g.scene_results}) {
      lay_chain(g.scene_root, links, id);
      EXPECT_EQ(ryx::scene_of(g), id) << code;
    }
    // a link moved out of main RAM ends the chain
    put_word(g.scene_root, 0x04000000u);
    EXPECT_EQ(ryx::scene_of(g), 0u) << code;
  }
}

TEST_F(SceneChain, LinksMustHoldAWholeWordOfMainRam) {
  ryx::Game g;
  g.scene_root = 0x02100000;
  g.scene_depth = 2;
  // The boundary is the last whole word: 0x023FFFFC uses bytes up to 0x023FFFFF, while 0x023FFFFD
  // would need a byte at 0x02400000. Main RAM begins at 0x02000000, so 0x01FFFFFC is just below
  // it.
  struct Case {
    u32 link;
    bool followed;
  } cases[] = {{0x023FFFFC, true},  {0x023FFFFD, false}, {0x023FFFFF, false}, {0x02400000, false},
               {0x01FFFFFC, false}, {0x00000000, false}, {0x02000000, true}};
  for (Case const& c : cases) {
    put_word(g.scene_root, c.link);
    // The id is written only behind links that are followed. put_word masks its address, so
    // 0x02400000 would land at the start of main RAM, and 0x023FFFFD would write past the end of
    // the array.
    if (c.followed) put_word(c.link, 0x020B65A0);
    EXPECT_EQ(ryx::scene_of(g), c.followed ? 0x020B65A0u : 0u) << std::hex << c.link;
  }
  // the last link's value is the scene, wherever it points
  put_word(g.scene_root, 0x02100010);
  // Only addresses about to be read are checked. The id itself is returned as found, even when it
  // is no main RAM address.
  put_word(0x02100010, 0xDEADBEEF);
  EXPECT_EQ(ryx::scene_of(g), 0xDEADBEEFu);
}

TEST_F(SceneChain, NoRootOrNoDepth) {
  ryx::Game g;
  EXPECT_EQ(ryx::scene_of(g), 0u);
  g.scene_root = 0x12345678;
  // With no depth, or a negative one, nothing is read and the root value itself is the scene.
  g.scene_depth = 0;
  EXPECT_EQ(ryx::scene_of(g), 0x12345678u);
  g.scene_depth = -1;
  EXPECT_EQ(ryx::scene_of(g), 0x12345678u);
}

// The running game here is the first game (no cartridge in g_cfg).
TEST_F(SceneChain, QueriesOfTheRunningGame) {
  ryx::Game const& g = ryx::game();
  ASSERT_STREQ(g.id, "RYX");
  // The first game's chain has depth 3, hence two links.
  std::vector<u32> links = {0x02200000u, 0x02200100u};
  EXPECT_EQ(ryx::scene(), 0u);
  EXPECT_FALSE(ryx::scene_has_skip());
  EXPECT_FALSE(ryx::scene_is_song());

  // Each row sets at most one of the three answers. The results scene sets none, so a query that
  // answered true for any known scene would fail there.
  struct Case {
    u32 id;
    bool menu, song, skip;
  } cases[] = {{g.scene_main_menu, true, false, false},
               {g.scene_song, false, true, false},
               {g.scene_intro, false, false, true},
               {g.scene_cleared, false, false, true},
               {g.scene_results, false, false, false}};
  for (Case const& c : cases) {
    lay_chain(g.scene_root, links, c.id);
    EXPECT_EQ(ryx::scene(), c.id);
    EXPECT_EQ(ryx::scene_is_main_menu(), c.menu) << std::hex << c.id;
    EXPECT_EQ(ryx::scene_is_song(), c.song) << std::hex << c.id;
    EXPECT_EQ(ryx::scene_has_skip(), c.skip) << std::hex << c.id;
  }
  // scene 0 is never a skip scene, nor a song
  lay_chain(g.scene_root, links, 0);
  // Id 0 is what a broken or empty chain reads as, so it must not match a scene field that is
  // itself 0.
  EXPECT_FALSE(ryx::scene_has_skip());
  EXPECT_FALSE(ryx::scene_is_main_menu());
}

TEST(GuestRead, WholeValueInsideMainRam) {
  // Both ends must lie inside main RAM. For 0xFFFFFFFF with length 4 the end wraps to 3 in 32
  // bits, so a plain comparison of the sum would accept it. The full size fits only from the very
  // first byte.
  struct Case {
    u32 addr, len;
    bool ok;
  } cases[] = {{0x02000000, 4, true},         {0x023FFFFC, 4, true},  {0x023FFFFD, 4, false},
               {0x023FFFFF, 1, true},         {0x023FFFFF, 2, false}, {0x01FFFFFF, 1, false},
               {0x02400000, 1, false},        {0xFFFFFFFF, 4, false}, {0x02000000, kMainSize, true},
               {0x02000001, kMainSize, false}};
  for (Case const& c : cases)
    EXPECT_EQ(ryx::in_main_ram(c.addr, c.len), c.ok) << std::hex << c.addr << " " << c.len;

  // This test has no fixture, so it clears main RAM itself, here and at the end.
  std::memset(g_main, 0, kMainSize);
  put_word(0x023FFFFC, 0xA1B2C3D4);
  u32 w = 7;
  EXPECT_TRUE(ryx::guest_u32(0x023FFFFC, w));
  EXPECT_EQ(w, 0xA1B2C3D4u);
  // The 7 is a marker: a refused read must leave the caller's variable as it was.
  w = 7;
  EXPECT_FALSE(ryx::guest_u32(0x023FFFFD, w));
  EXPECT_EQ(w, 7u);  // untouched
  u16 h = 0;
  // Words are little-endian: the upper half of 0xA1B2C3D4 lies at 0x023FFFFE and its top byte,
  // 0xA1, at 0x023FFFFF, the last byte there is.
  EXPECT_TRUE(ryx::guest_u16(0x023FFFFE, h));
  EXPECT_EQ(h, 0xA1B2);
  EXPECT_FALSE(ryx::guest_u16(0x023FFFFF, h));
  u8 b = 0;
  EXPECT_TRUE(ryx::guest_u8(0x023FFFFF, b));
  EXPECT_EQ(b, 0xA1);
  std::memset(g_main, 0, kMainSize);
}

}  // namespace
