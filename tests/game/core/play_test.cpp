// Assists, autoplay and replays on a play state laid out in main RAM: the
// assist table against the game's own resets, No-Fail with the hidden life
// bar, the port keys, and replay files loaded, handed to the game, played
// once and saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "game/core/ryx_play.h"
#include "game_files.h"
#include "song_fixture.h"

namespace {

using game_files::Bytes;
using song_fixture::get32;
using song_fixture::put32;
using song_fixture::Song;

constexpr u32 kPlay = 0x02370000;    // the play state, free in every game
constexpr u32 kBuffer = 0x02371000;  // the game's replay buffer

struct Play : testing::Test {
  // Configuration, assists and play state are globals that outlive a test. The display's list of
  // hidden textures is kept apart from them and needs its own clearing, or a bar hidden by one
  // test would show up in the next.
  void SetUp() override {
    g_cfg = NdsConfig{};
    ryx::assists() = ryx::AssistSettings{};
    ryx::play_reset_for_tests();
    display_set_texture_hidden({});
    dir = game_files::temp_folder();
  }
  void TearDown() override {
    g_cfg = NdsConfig{};
    ryx::assists() = ryx::AssistSettings{};
    ryx::play_reset_for_tests();
  }
  std::string dir;
};

// A song of the game with code in play, its play state at kPlay and (in
// the games with replays) an empty replay buffer of capacity events.
struct InSong : Song {
  // Song selects the game and its song scene; the pointer to the play state goes in first, then
  // the fields behind it. Tests build this before running a frame, since play_frame finds
  // everything through that pointer.
  explicit InSong(char const* code, u32 capacity = 1024) : Song(code) {
    put32(g.play_state, kPlay);
    put32(kPlay, 2);                   // difficulty
    put32(kPlay + g.stage_offset, 5);  // stage
    // An offset of 0 means the game has no replay block. Writing one anyway would overwrite the
    // start of the play state, where the difficulty lies.
    if (g.replay_buffer_offset) {
      // The block is four words: the buffer's address, its capacity in events, the number of
      // events held, and a fourth that starts at 0.
      put32(block(), kBuffer);
      put32(block() + 4, capacity);
      put32(block() + 8, 0);
      put32(block() + 12, 0);
    }
  }
  u32 block() const { return kPlay + g.replay_buffer_offset; }
  u32 flag() const { return get32(kPlay + g.replay_flag_offset); }
};

// Runs f and returns what it wrote to stderr. Calls must not be nested, as googletest allows only
// one stderr capture at a time.
std::string logged(std::function<void()> const& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Matches any part of the log, so callers may leave out a line's beginning or end.
bool has(std::string const& log, std::string const& line) { return log.find(line) != std::string::npos; }

// A replay file: header fields and n events whose bytes count up.
Bytes replay_file(char const* id, u32 stage, u32 diff, u32 n, u32 score, u32 events_present) {
  // The size follows events_present while the header states n, so a file can claim more events
  // than it holds.
  Bytes b(ryx::kReplayHeader + 8 * events_present);
  // Eight bytes: the seven characters and their terminating zero.
  std::memcpy(b.data(), "NDSRPL1", 8);
  // The id goes in without a terminator; the zero-filled vector supplies the byte after a
  // three-letter id.
  std::memcpy(b.data() + 8, id, std::strlen(id));
  u32 words[4] = {stage, diff, n, score};
  std::memcpy(b.data() + 12, words, 16);
  // A counting pattern, so that events copied from a shifted offset would not compare equal.
  for (size_t i = ryx::kReplayHeader; i < b.size(); ++i) b[i] = static_cast<u8>(i * 7);
  return b;
}

TEST_F(Play, ApproachFollowsTheGamesResetsAndComesBack) {
  InSong song("VLVE");
  u32 const a = song.g.approach_var;
  ryx::assists().approach_pct = 130;
  put32(a, 40);
  ryx::play_frame(1);
  // 40 x 130 / 100 = 52. Applied again to its own result the next frame would give 67, so the
  // layer has to recognise the value it wrote.
  EXPECT_EQ(get32(a), 52u);
  ryx::play_frame(2);
  EXPECT_EQ(get32(a), 52u) << "kept, not compounded";
  // 45 is not the 52 written before, so it counts as a new value from the game: 45 x 1.3 = 58.5,
  // cut to 58.
  put32(a, 45);  // the next song loads its own
  ryx::play_frame(3);
  EXPECT_EQ(get32(a), 58u);
  ryx::assists().approach_pct = 100;
  ryx::play_frame(4);
  // At 100 % the game's latest own value returns, 45 and not the first song's 40.
  EXPECT_EQ(get32(a), 45u);
  ryx::play_frame(5);
  EXPECT_EQ(get32(a), 45u);

  ryx::assists().approach_pct = 130;
  put32(a, 1);
  ryx::play_frame(6);
  // 1 x 1.3 is cut to 1, and a result under 1 is never written.
  EXPECT_EQ(get32(a), 1u) << "never below 1";
  ryx::assists().approach_pct = 10;
  put32(a, 15);
  ryx::play_frame(7);
  EXPECT_EQ(get32(a), 1u) << "15 x 10 % is 1";
}

TEST_F(Play, HitExtraWidensTheRadiusOverResets) {
  InSong song("KZMJ");
  u32 const r = song.g.radius_var;
  ryx::assists().hit_extra = 5;
  put32(r, 20);
  ryx::play_frame(1);
  // The extra is added, not scaled: 20 + 5. The second frame must not make it 30.
  EXPECT_EQ(get32(r), 25u);
  ryx::play_frame(2);
  EXPECT_EQ(get32(r), 25u);
  // The game resets the radius to its own value, and the next frame widens it again.
  put32(r, 20);
  ryx::play_frame(3);
  EXPECT_EQ(get32(r), 25u);
  ryx::assists().hit_extra = 0;
  ryx::play_frame(4);
  EXPECT_EQ(get32(r), 20u);
  // switched off after the game put its own value there: that one stays
  ryx::assists().hit_extra = 5;
  ryx::play_frame(5);
  // The variable no longer holds the 25 that was written, so switching off has nothing to undo.
  // Restoring 20 here would destroy the game's newer value.
  put32(r, 30);
  ryx::assists().hit_extra = 0;
  ryx::play_frame(6);
  EXPECT_EQ(get32(r), 30u);
}

TEST_F(Play, NoFailStopsTheDrainAndHidesTheLifeBar) {
  InSong song("VLVE");
  u32 const drain = song.g.life_drain_var;
  // A drain of 1 is what the game has set; No-Fail replaces it with 0 and must be able to give it
  // back.
  put32(drain, 1);
  ryx::assists().no_fail = true;
  ryx::play_frame(1);
  EXPECT_EQ(get32(drain), 0u);
  EXPECT_EQ(display_texture_hidden(), song.g.life_bar_textures);
  ASSERT_EQ(display_texture_hidden().size(), 4u);

  song.scene(song.g.scene_results);  // leaving the song shows the bar
  ryx::play_frame(2);
  EXPECT_TRUE(display_texture_hidden().empty());
  EXPECT_EQ(get32(drain), 0u) << "the drain is the game's business outside songs";

  // The drain is still 0 on this second entry. Switching off must nevertheless bring back 1, not
  // the 0 found here.
  song.scene(song.g.scene_song);
  ryx::play_frame(3);
  EXPECT_EQ(get32(drain), 0u);
  ryx::assists().no_fail = false;  // switched off mid-song
  ryx::play_frame(4);
  EXPECT_EQ(get32(drain), 1u);
  EXPECT_TRUE(display_texture_hidden().empty());

  ryx::assists().no_fail = true;
  // hide_life governs only the bar: the drain stops either way.
  ryx::assists().hide_life = false;
  ryx::play_frame(5);
  EXPECT_EQ(get32(drain), 0u);
  EXPECT_TRUE(display_texture_hidden().empty());
}

TEST_F(Play, AutoplayKeyAndWord) {
  // The key alone means level 1. Numbers are held to 0 through 4, so 7 gives 4 and -2 gives 0, and
  // text that is no number gives 0.
  struct Case {
    char const* value;
    int level;
  } const cases[] = {{"", 1}, {"7", 4}, {"3", 3}, {"-2", 0}, {"x", 0}};
  for (Case const& c : cases) {
    ryx::play_reset_for_tests();
    g_cfg.ports["autoplay"] = c.value;
    InSong song("KZ2J");
    std::string log = logged([] { ryx::play_options(); });
    EXPECT_EQ(ryx::autoplay(), c.level) << c.value;
    EXPECT_EQ(has(log, "ryx play: the game's own autoplay (" + std::to_string(c.level) + ")"), c.level != 0)
        << log;
  }
  InSong song("KZ2J");
  u32 const word = kPlay + song.g.autoplay_offset;
  ryx::set_autoplay(4);
  song.scene(song.g.scene_map);
  ryx::play_frame(1);
  EXPECT_EQ(get32(word), 0u) << "written in songs only";
  song.scene(song.g.scene_song);
  ryx::play_frame(2);
  EXPECT_EQ(get32(word), 4u);
  ryx::set_autoplay(0);
  ryx::play_frame(3);
  EXPECT_EQ(get32(word), 0u);
  // A level of 0 is written once, when autoplay is switched off. Written every frame, it would
  // wipe out whatever the game stores there itself.
  put32(word, 9);
  ryx::play_frame(4);
  EXPECT_EQ(get32(word), 9u) << "cleared once, then left to the game";
}

TEST_F(Play, AssistKeys) {
  g_cfg.ports = {{"approach", "130"}, {"hit-extra", "5"}, {"no-fail", ""}, {"hide-life", "off"}};
  ryx::play_options();
  // A reference, so the second play_options call below shows through it.
  ryx::AssistSettings const& a = ryx::assists();
  EXPECT_EQ(a.approach_pct, 130);
  EXPECT_EQ(a.hit_extra, 5);
  EXPECT_TRUE(a.no_fail);
  EXPECT_FALSE(a.hide_life);
  g_cfg.ports = {{"no-fail", "off"}};
  ryx::play_options();
  EXPECT_FALSE(a.no_fail);
  EXPECT_EQ(a.approach_pct, 130) << "absent keys leave settings.ini's values";
}

// Loading: each bad file is refused with its line (a damaged header with
// none), and no replay reaches the game.
TEST_F(Play, BadReplayFilesAreRefused) {
  // Each row breaks one rule. "huge" really carries its 8193 events, so only the limit can refuse
  // it. "wild" claims a count whose size in bytes overflows 32 bits, so the count must be checked
  // before it is multiplied. "cut" lacks its last event.
  struct Case {
    char const* name;
    Bytes bytes;
    char const* line;  // null: nothing logged
  } cases[] = {
      {"short", Bytes(20, 0), nullptr},
      {"magic",
       [] {
         Bytes b = replay_file("RYX", 5, 2, 3, 0, 3);
         b[6] = '2';
         return b;
       }(),
       nullptr},
      {"km1", replay_file("KM1", 5, 2, 3, 0, 3), " is KM1's, not RYX's"},
      {"none", replay_file("RYX", 5, 2, 0, 0, 0), ": 0 events, not 1 to 8192"},
      {"huge", replay_file("RYX", 5, 2, 8193, 0, 8193), ": 8193 events, not 1 to 8192"},
      {"wild", replay_file("RYX", 5, 2, 0xFFFFFFFFu, 0, 2), ": 4294967295 events, not 1 to 8192"},
      {"cut", replay_file("RYX", 5, 2, 10, 0, 9), ": 10 events, the file holds 9"},
  };
  for (Case const& c : cases) {
    ryx::play_reset_for_tests();
    InSong song("VLVE");
    std::string path = dir + c.name + ".bin";
    game_files::write_file(path, c.bytes);
    std::string log = logged([&] {
      ryx::replay_load(path);
      // One frame in a song gives a wrongly accepted replay the chance to reach the game, which
      // the count and flag below would show.
      ryx::play_frame(1);
    });
    if (c.line)
      EXPECT_TRUE(has(log, std::string("ryx replay: ") + path + c.line)) << c.name << ": " << log;
    else
      EXPECT_EQ(log, "") << c.name;
    EXPECT_FALSE(ryx::replay_playing()) << c.name;
    EXPECT_EQ(get32(song.block() + 8), 0u) << c.name;
    EXPECT_EQ(song.flag(), 0u) << c.name;
  }
  std::string log = logged([&] { ryx::replay_load(dir + "missing.bin"); });
  EXPECT_TRUE(has(log, "ryx replay: cannot open " + dir + "missing.bin")) << log;
}

TEST_F(Play, ReplayIsHandedToTheGameAndPlayedOnce) {
  InSong song("VLVE");
  std::string path = dir + "r.bin";
  // Recorded on stage 7, difficulty 1, while InSong plays stage 5, difficulty 2. The mismatch is
  // reported but does not stop playback.
  Bytes file = replay_file("RYX", 7, 1, 12, 4321, 12);
  game_files::write_file(path, file);
  song.scene(song.g.scene_map);
  std::string log = logged([&] {
    ryx::replay_load(path);
    ryx::play_frame(1);  // not in a song: kept for one
    song.scene(song.g.scene_song);
    ryx::play_frame(2);
  });
  EXPECT_TRUE(has(log, "ryx replay: " + path + ", 12 events (stage 7, difficulty 1, score 4321)")) << log;
  EXPECT_TRUE(has(log, "ryx replay: recorded on stage 7 difficulty 1, this is 5, 2")) << log;
  EXPECT_TRUE(has(log, "ryx replay: playing back 12 events")) << log;
  EXPECT_TRUE(ryx::replay_playing());
  // The hand-over fills the block as the game expects it: the event count set, the fourth word at
  // 0, the flag raised, and all 96 bytes of events in the buffer.
  EXPECT_EQ(get32(song.block() + 8), 12u);
  EXPECT_EQ(get32(song.block() + 12), 0u);
  EXPECT_EQ(song.flag(), 1u);
  EXPECT_EQ(std::memcmp(g_main + (kBuffer & 0x3FFFFF), file.data() + ryx::kReplayHeader, 12 * 8), 0);

  // Saving is requested so that the missing file proves the rule: a song that was played back is
  // not saved again.
  g_cfg.ports["replay-save"] = dir + "played.bin";
  song.scene(song.g.scene_results);
  log = logged([&] { ryx::play_frame(3); });
  // Two states end at different times. The game's flag drops as the song is left, while
  // replay_playing() holds through the results until the next song starts.
  EXPECT_EQ(song.flag(), 0u);
  EXPECT_TRUE(ryx::replay_playing()) << "the results still come from the replay";
  EXPECT_FALSE(game_files::exists(dir + "played.bin")) << "a played-back song is not recorded";

  // the next song starts without it
  put32(song.block() + 8, 0);
  song.scene(song.g.scene_song);
  log = logged([&] { ryx::play_frame(4); });
  EXPECT_FALSE(ryx::replay_playing());
  EXPECT_EQ(song.flag(), 0u);
  EXPECT_EQ(log, "");
}

TEST_F(Play, ReplayTheBufferCannotHoldIsNotPlayed) {
  // Ten events take 80 bytes. The first row has room for only 8 events; in the second the capacity
  // is ample, but just 40 bytes lie between 0x023FFFD8 and the end of main RAM.
  struct Case {
    char const* name;
    u32 capacity;
    u32 buffer;
    char const* line;
  } const cases[] = {
      {"capacity", 8, kBuffer, "ryx replay: 10 events, the game's buffer holds 8: not played"},
      {"past main RAM", 1024, 0x023FFFD8, "ryx replay: 10 events at 023FFFD8 run past main RAM: not played"},
  };
  for (Case const& c : cases) {
    ryx::play_reset_for_tests();
    InSong song("KZ2J", c.capacity);
    put32(song.block(), c.buffer);
    std::string path = dir + "ten.bin";
    game_files::write_file(path, replay_file("KM2", 5, 2, 10, 0, 10));
    std::string log = logged([&] {
      ryx::replay_load(path);
      ryx::play_frame(1);
      // A second frame in the same song must not play the refused replay after all.
      ryx::play_frame(2);
    });
    EXPECT_TRUE(has(log, c.line)) << c.name << ": " << log;
    EXPECT_FALSE(ryx::replay_playing()) << c.name;
    EXPECT_EQ(get32(song.block() + 8), 0u) << c.name;
    EXPECT_EQ(song.flag(), 0u) << c.name;
    // The last word of main RAM is still 0, so not even the part that would have fitted was
    // copied.
    EXPECT_EQ(get32(0x023FFFFC), 0u) << c.name;
  }
}

TEST_F(Play, SongEndWritesTheRecordedEvents) {
  InSong song("KZ2J");
  std::string path = dir + "out.bin";
  g_cfg.ports["replay-save"] = path;
  // A frame inside the song comes first, because the save is triggered by leaving a song and that
  // needs a frame which saw one.
  ryx::play_frame(1);
  for (u32 i = 0; i < 3 * 8; ++i) g_main[(kBuffer & 0x3FFFFF) + i] = static_cast<u8>(0xA0 + i);
  put32(song.block() + 8, 3);
  put32(kPlay + song.g.score_offset, 98765);
  // The cleared scene ends a song just as the results scene does in the other tests.
  song.scene(song.g.scene_cleared);
  std::string log = logged([&] { ryx::play_frame(2); });
  EXPECT_TRUE(has(log, "ryx replay: 3 events saved to " + path)) << log;
  EXPECT_EQ(ryx::last_replay(), path);
  // replay_file supplies the header, and its event pattern is then replaced by the bytes put into
  // the buffer. The whole file is compared, so stage, difficulty, count and score are all covered.
  Bytes want = replay_file("KM2", 5, 2, 3, 98765, 3);
  for (u32 i = 0; i < 3 * 8; ++i) want[ryx::kReplayHeader + i] = static_cast<u8>(0xA0 + i);
  EXPECT_EQ(game_files::read_file(path), want);
  // No temporary file may remain beside the finished one.
  EXPECT_FALSE(game_files::exists(path + ".tmp"));

  // the file plays back in the same game
  ryx::play_reset_for_tests();
  // Count and buffer are wiped first, so the 0xA0 found at the end can only have come from the
  // file.
  put32(song.block() + 8, 0);
  std::memset(g_main + (kBuffer & 0x3FFFFF), 0, 64);
  song.scene(song.g.scene_song);
  log = logged([&] {
    ryx::replay_load(path);
    ryx::play_frame(3);
  });
  EXPECT_TRUE(has(log, "ryx replay: playing back 3 events")) << log;
  EXPECT_FALSE(has(log, "recorded on stage")) << log;
  EXPECT_EQ(g_main[kBuffer & 0x3FFFFF], 0xA0);
}

TEST_F(Play, SongEndWritesNothingItCannot) {
  // An empty song and a count over 8192 are passed over in silence; the other two failures are
  // logged. Four events take 32 bytes, and only 16 are left from 0x023FFFF0.
  struct Case {
    char const* name;
    u32 count;
    u32 buffer;
    bool folder_missing;
    char const* line;  // null: nothing logged
  } const cases[] = {
      {"no events", 0, kBuffer, false, nullptr},
      {"too many", 8193, kBuffer, false, nullptr},
      {"past main RAM", 4, 0x023FFFF0, false,
       "ryx replay: 4 events at 023FFFF0 run past main RAM: not saved"},
      {"no folder", 4, kBuffer, true, "ryx replay: cannot write "},
  };
  for (Case const& c : cases) {
    ryx::play_reset_for_tests();
    InSong song("VLVE");
    // The folder "none" is never created, and the save must not create it either.
    std::string path = dir + (c.folder_missing ? "none/" : "") + "x.bin";
    g_cfg.ports["replay-save"] = path;
    put32(song.block(), c.buffer);
    ryx::play_frame(1);
    put32(song.block() + 8, c.count);
    song.scene(song.g.scene_results);
    std::string log = logged([&] { ryx::play_frame(2); });
    if (c.line)
      EXPECT_TRUE(has(log, c.line)) << c.name << ": " << log;
    else
      EXPECT_EQ(log, "") << c.name;
    EXPECT_FALSE(game_files::exists(path)) << c.name;
    // last_replay() names only a file that was really written, so it stays empty after each
    // failure.
    EXPECT_EQ(ryx::last_replay(), "") << c.name;
  }
}

// The second game has no replay block: a loaded replay is never handed to
// it and nothing is recorded.
TEST_F(Play, GameWithoutReplaysNeitherPlaysNorRecords) {
  InSong song("KZMJ");
  std::string path = dir + "km1.bin";
  // The file is valid and made for this very game, so loading accepts and logs it. What keeps it
  // from playing is the game's missing replay block.
  game_files::write_file(path, replay_file("KM1", 5, 2, 4, 0, 4));
  g_cfg.ports["replay-save"] = dir + "saved.bin";
  std::string log = logged([&] {
    ryx::replay_load(path);
    ryx::play_frame(1);
    song.scene(song.g.scene_results);
    ryx::play_frame(2);
  });
  EXPECT_TRUE(has(log, "4 events (stage 5")) << log;
  EXPECT_FALSE(has(log, "playing back")) << log;
  EXPECT_FALSE(ryx::replay_playing());
  EXPECT_FALSE(game_files::exists(dir + "saved.bin"));
}

}  // namespace
