// The launcher's decoder, command line, launcher.ini, dump identification
// and the menu-music player.
#include "launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio_stream.h"

namespace {

struct BlockCase {
  char const* what;
  std::vector<uint8_t> block;
  uint64_t count;
  std::vector<int16_t> expect;
};

std::vector<uint8_t> block(int16_t predictor, uint16_t index, std::vector<uint8_t> body) {
  std::vector<uint8_t> b = {static_cast<uint8_t>(predictor), static_cast<uint8_t>(predictor >> 8),
                            static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8)};
  for (uint8_t x : body) b.push_back(x);
  return b;
}

TEST(Adpcm, BlocksDecodeByTheStepRuleWithClamps) {
  // Expected values worked out by hand from the step table and the rule.
  BlockCase const cases[] = {
      {"each nibble bit adds its part of the step; bit 3 subtracts",
       block(0, 0, {0x07, 0xF8, 0x24, 0x01}),
       7,
       {11, 13, 12, -11, 20, 41, 51}},
      {"the predictor stops at 32767", block(32760, 88, {0x07}), 9, {32767, 32767}},
      {"the predictor stops at -32768", block(-32760, 88, {0x8F}), 9, {-32768, -32768}},
      {"a header step index above 88 starts at 88", block(0, 200, {0x00}), 9, {4095, 7819}},
      {"the step index does not go below 0", block(0, 0, {0x00, 0x01}), 3, {0, 0, 1}},
      {"a block shorter than its count ends with its bytes", block(0, 0, {0x00, 0x01}), 100, {0, 0, 1, 1}},
      {"a header alone gives nothing", block(5, 0, {}), 10, {}},
      {"a count of 0 gives nothing", block(5, 0, {0x77}), 0, {}},
  };
  for (BlockCase const& c : cases) {
    std::vector<int16_t> out = {-1};  // decoding appends
    decode_block(c.block.data(), c.block.size(), c.count, out);
    std::vector<int16_t> expect = {-1};
    expect.insert(expect.end(), c.expect.begin(), c.expect.end());
    EXPECT_EQ(out, expect) << c.what;
  }
}

Options args(std::vector<char const*> list) {
  list.insert(list.begin(), "launcher");
  return parse_args(static_cast<int>(list.size()), const_cast<char**>(list.data()));
}

TEST(CommandLine, PairsAndTheirEdges) {
  Options o = args({"--rom", "a.nds", "--rom", "b.nds", "--play", "KM2", "--data", "D", "--shot", "s.bmp"});
  EXPECT_EQ(o.roms, (std::vector<std::string>{"a.nds", "b.nds"}));
  EXPECT_EQ(o.play, "KM2");
  EXPECT_EQ(o.data, "D");
  EXPECT_EQ(o.shot, "s.bmp");
  EXPECT_EQ(o.shot_frame, 5);

  // an unknown name is skipped with its value; an odd last argument is ignored
  o = args({"--what", "--rom", "--rom", "x.nds", "--rom"});
  EXPECT_EQ(o.roms, std::vector<std::string>{"x.nds"});
  // one argument alone is not read
  EXPECT_TRUE(args({"--rom"}).roms.empty());
  // names are case-sensitive
  EXPECT_TRUE(args({"--ROM", "a.nds"}).roms.empty());

  struct {
    char const* value;
    int frame;
  } const frames[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"2", 2}, {"12", 12}, {"x", 1}};
  for (auto const& f : frames) EXPECT_EQ(args({"--shot-frame", f.value}).shot_frame, f.frame) << f.value;

  // --music-wav takes two values and the reading goes on after both
  o = args({"--music-wav", "STRM_MENU_A", "out.wav", "--rom", "a.nds"});
  EXPECT_EQ(o.music_stream, "STRM_MENU_A");
  EXPECT_EQ(o.music_out, "out.wav");
  EXPECT_EQ(o.roms, std::vector<std::string>{"a.nds"});
  o = args({"--rom", "a.nds", "--music-wav", "STRM_MENU_A"});
  EXPECT_TRUE(o.music_stream.empty());
}

TEST(LauncherIni, WrittenInOrderAndReadBack) {
  std::string const paths[kSlots] = {"/games/vr.nds", "", "/games/k2 = two.nds"};
  std::string text = ini_text(paths, false);
  EXPECT_EQ(text,
            "# Velvet Kazoo: Encore Hall, the launcher: the cartridge dumps chosen\n"
            "rom_RYX=/games/vr.nds\nrom_KM1=\nrom_KM2=/games/k2 = two.nds\nmusic=0\n");
  std::string back[kSlots];
  bool music = true;
  ini_parse(text, back, music);
  EXPECT_EQ(back[0], paths[0]);
  EXPECT_EQ(back[1], "");
  EXPECT_EQ(back[2], paths[2]);  // the value is everything after the first '='
  EXPECT_FALSE(music);
}

TEST(LauncherIni, ReadingKeepsToKeysItKnows) {
  std::string paths[kSlots];
  bool music = false;
  ini_parse("rom_KM1=/a.nds\r\nno equals sign\n\nrom_km2=/lower.nds\nROM_RYX=/b\nmusic=yes\nrom_RYX\n", paths,
            music);
  EXPECT_EQ(paths[0], "");
  EXPECT_EQ(paths[1], "/a.nds");  // a CR LF line end is not part of the value
  EXPECT_EQ(paths[2], "");
  EXPECT_TRUE(music);  // anything but "0" is on
  ini_parse("music=0 \n", paths, music);
  EXPECT_TRUE(music);
}

TEST(Identify, ByHashOrGameCodeAndTheNotes) {
  Banner b;
  b.ok = true;
  b.code = "KZ2J";
  EXPECT_EQ(identify("", b), 2);
  b.code = "ABCD";
  EXPECT_EQ(identify("", b), -1);
  b.ok = false;
  b.code = "VLVE";  // a code that did not pass the scan identifies nothing
  EXPECT_EQ(identify("", b), -1);
  // with no expected hash known, a 32-digit hash matches no row
  EXPECT_EQ(identify("0123456789abcdef0123456789abcdef", b), -1);

  b.ok = true;
  b.code = "ABCD";
  b.title = "Other Game Sub";
  EXPECT_EQ(not_ours_note("other.nds", b),
            "other.nds is a DS dump (ABCD, Other Game Sub), but not one of these three games.");
  b.title.clear();
  EXPECT_EQ(not_ours_note("other.nds", b),
            "other.nds is a DS dump (ABCD), but not one of these three games.");
  b.ok = false;
  EXPECT_EQ(not_ours_note("junk.bin", b), "junk.bin is not a Nintendo DS cartridge dump.");
}

// The player on SDL's disk audio driver (written to /dev/null).
class Player : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    for (int i = 0; i < kSlots; ++i) {
      Slot& s = g_slots[i];
      s = Slot{};
      s.music.rate = 32768;
      s.music.loop = true;
      s.music.samples.assign(2 * 20000, static_cast<int16_t>(1000 * (i + 1)));
      s.music_ok = true;
    }
    g_music = MusicPlayer{};
  }
  void TearDown() override {
    if (g_music.stream) {
      audio_stream_destroy(g_music.stream);
      audio_stream_quit();
    }
    g_music = MusicPlayer{};
    for (Slot& s : g_slots) s = Slot{};
    SDL_Quit();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
};

TEST_F(Player, PointingPlaysAndMovingAwayFadesOut) {
  music_step(1);
  EXPECT_EQ(g_music.now, 1);
  EXPECT_GT(g_music.position, 0u);
  EXPECT_GT(g_music.gain, 0.0f);
  // another card: the first fades out over a quarter second, then stops
  music_step(2);
  EXPECT_EQ(g_music.wanted, 2);
  for (int i = 0; i < 200 && g_music.now == 1; ++i) {
    SDL_Delay(5);
    music_step(2);
  }
  EXPECT_NE(g_music.now, 1);
  music_step(2);
  EXPECT_EQ(g_music.now, 2);

  // Music off: the same fade, then silence
  g_music.enabled = false;
  for (int i = 0; i < 200 && g_music.now >= 0; ++i) {
    SDL_Delay(5);
    music_step(2);
  }
  EXPECT_EQ(g_music.now, -1);
}

TEST_F(Player, MusicTakenAwayWhilePlayingStopsIt) {
  music_step(0);
  ASSERT_EQ(g_music.now, 0);
  for (int i = 0; i < 20; ++i) music_step(0);
  // a new check of the slot (another dump, not verified) leaves no music
  g_slots[0].music = RomMusic{};
  g_slots[0].music_ok = false;
  music_step(0);
  EXPECT_EQ(g_music.now, -1);
  EXPECT_EQ(g_music.wanted, -1);
}

TEST_F(Player, ANewDumpPlaysOnceToItsEnd) {
  g_slots[1].music.samples.assign(2 * 12000, 500);  // longer than what one step queues
  g_music.wanted = 1;
  g_music.once = true;
  music_step(-1);
  EXPECT_EQ(g_music.now, 1);
  for (int i = 0; i < 400 && g_music.now >= 0; ++i) {
    SDL_Delay(5);
    music_step(-1);
  }
  EXPECT_EQ(g_music.now, -1);
  EXPECT_EQ(g_music.wanted, -1);
  EXPECT_FALSE(g_music.once);
  music_step(-1);  // not again
  EXPECT_EQ(g_music.now, -1);
}

TEST(PlayerDevice, NoDeviceTurnsTheMusicOff) {
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  Slot& s = g_slots[0];
  s = Slot{};
  s.music.rate = 32768;
  s.music.samples.assign(2000, 0);
  s.music_ok = true;
  g_music = MusicPlayer{};
  music_step(0);
  EXPECT_FALSE(g_music.enabled);
  EXPECT_EQ(g_music.now, -1);
  EXPECT_EQ(g_music.wanted, -1);
  EXPECT_EQ(g_music.stream, nullptr);
  s = Slot{};
  g_music = MusicPlayer{};
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
