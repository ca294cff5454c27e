// Launcher events: the names the save meets, from stand-in saves built by
// tests/e2e/save_table.py and loaded as the game holds them in main RAM;
// songs followed through their scenes, with what the link carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/core/song_fixture.h"
#include "game/hbwa/hbw_achievements.h"
#include "game/hbwa/ryx_hbwa.h"
#include "hub_twin.h"
#include "machine/config.h"

namespace {

using Names = std::vector<std::string>;
using song_fixture::put32;
using song_fixture::put8;

constexpr u32 kSave = 0x02200000;  // where the tests put the save image
constexpr u32 kPlay = 0x02210000;  // and the play state
// The records begin 16 bytes into a save, so from this base the first one lies at 0x02400000, just
// past the 4 MiB of main RAM. Masked to an offset, that address would be 0.
constexpr u32 kWrap = 0x023FFFF0;  // a save base whose records run past main RAM

// The short key save_table.py takes for a game code, which is also the prefix of that game's event
// names. A code other than the two named gives ryx.
char const* key_of(char const* code) {
  return std::string(code) == "KZMJ" ? "km1" : std::string(code) == "KZ2J" ? "km2" : "ryx";
}

// Entries read as songs:difficulty:rank:score, with an optional flag at the end: "1-3:n:A:100000"
// gives songs 1 to 3 an A with 100000 points at n.
struct SaveJob {
  char const* key;
  Names entries;
};

// The save files save_table.py makes of each job's entries, in one run.
std::vector<game_files::Bytes> save_files(std::vector<SaveJob> const& jobs) {
  std::string dir = game_files::temp_folder();
  // The dash makes the tool take its jobs from standard input, one line for each, so one Python
  // start serves the whole table.
  std::string cmd = std::string("python3 '") + STAGEHAND_SOURCE_DIR + "/tests/e2e/save_table.py' -";
  FILE* tool = popen(cmd.c_str(), "w");
  EXPECT_NE(tool, nullptr);
  if (!tool) return {};
  for (size_t k = 0; k < jobs.size(); ++k) {
    std::string line = std::string(jobs[k].key) + " " + dir + std::to_string(k) + ".sav";
    for (std::string const& e : jobs[k].entries) line += " " + e;
    std::fprintf(tool, "%s\n", line.c_str());
  }
  // Waits for the tool to end. Before that the files read below might be missing or half written.
  EXPECT_EQ(pclose(tool), 0);
  std::vector<game_files::Bytes> out;
  for (size_t k = 0; k < jobs.size(); ++k)
    out.push_back(game_files::read_file(dir + std::to_string(k) + ".sav"));
  return out;
}

// Keeps the order of names, so a comparison also checks the order of the events. The part may
// stand anywhere: "_s_" finds ryx_s_1 but not ryx_clear_ss01.
Names matching(Names const& names, std::string const& part) {
  Names out;
  for (std::string const& n : names)
    if (n.find(part) != std::string::npos) out.push_back(n);
  return out;
}

// Both ends are included: numbered("ryx_rank_", 1, 3) gives ryx_rank_1 to ryx_rank_3.
Names numbered(std::string const& stem, int from, int to) {
  Names out;
  for (int k = from; k <= to; ++k) out.push_back(stem + std::to_string(k));
  return out;
}

// The F takes the place of the frame number, as in the hub's frameless_lines.
std::string event_line(std::string const& name) {
  return R"({"t":"event","name":")" + name + R"(","frame":F})";
}

// Holds the game's memory, an optional hub and the frame counter. A test sets up save and play
// state, calls hbwa_init, then moves the game on through frames or play_song. Options and session
// are process-wide, so both ends of a test clear them.
class Events : public testing::Test {
 protected:
  std::unique_ptr<song_fixture::Song> song;
  std::unique_ptr<hub_twin::Hub> hub;
  // Counts on through the whole test, also across hbwa_reset_for_tests.
  u64 vblank = 0;

  void SetUp() override {
    unsetenv("HBW_SESSION");
    g_cfg.ports.clear();
    ryx::hbwa_reset_for_tests();
  }
  void TearDown() override {
    // The module is reset while its hub still exists, then the hub goes.
    ryx::hbwa_reset_for_tests();
    hub.reset();
    g_cfg.ports.clear();
  }

  ryx::Game const& game(char const* code = "VLVE") {
    // The code counts only on the first call; later calls return the game already made, whatever
    // they pass. To change games, song has to be reset first, as the table of saves does.
    if (!song) song = std::make_unique<song_fixture::Song>(code);
    return song->g;
  }

  // A save file as the game loads it: the image at kSave, the save pointer
  // at it.
  void load(game_files::Bytes const& file, char const* code) {
    ryx::Game const& g = game(code);
    // Guards the copy below, which reads up to save_block bytes into the file. A failure leaves
    // load but not the calling test.
    ASSERT_GE(file.size(), g.save_block);
    // The first 16 bytes of the file aren't part of the image in RAM. The mask turns the address
    // into an offset into the 4 MiB of main RAM.
    std::memcpy(g_main + (kSave & 0x3FFFFF), file.data() + 16, g.save_block - 16);
    put32(g.save_ptr, kSave);
  }

  void save(Names const& entries, char const* code = "VLVE") {
    std::vector<game_files::Bytes> files = save_files({{key_of(code), entries}});
    if (!files.empty()) load(files[0], code);
  }

  // What the game writes at the results of a cleared song (format 0).
  void record(int song_index, int difficulty, u32 rank, u32 score) {
    ryx::Game const& g = game();
    // Records lie by song, then by difficulty, behind 16 bytes at the start. Song 0 at difficulty
    // 1 is at kSave + 16 + difficulty_stride, with the rank first and the score four bytes on.
    u32 r = kSave + 16 + static_cast<u32>(song_index) * g.song_stride +
            static_cast<u32>(difficulty) * g.difficulty_stride;
    put32(r, rank);
    put32(r + 4, score);
  }

  void play_state(u32 at, int stage, int difficulty) {
    ryx::Game const& g = game();
    put32(g.play_state, at);
    // The top ten bits are equal for 0x02000000 to 0x023FFFFF, which is main RAM. For a pointer
    // such as 0x01000000 the pointer itself is set but nothing is written through it.
    if ((at & 0xFFC00000u) != 0x02000000u) return;
    put32(at, static_cast<u32>(difficulty));
    put8(at + g.stage_offset, static_cast<u8>(stage));
  }

  // The link up over a hub, the save of entries loaded, the play state at
  // ps (stage 0, Normal), three frames on the map; the lines sent so far.
  Names linked(Names const& entries, u32 ps = kPlay) {
    // The hub must be there before hbwa_init, which makes the connection. The save comes before it
    // too, so what it already meets is the starting point and not news.
    hub = std::make_unique<hub_twin::Hub>();
    save(entries);
    play_state(ps, 0, 1);
    ryx::hbwa_init();
    EXPECT_TRUE(hub->accept_link());
    frames(game().scene_map, 3);
    return hub->frameless_lines();
  }

  void frames(u32 scene, int n, u32 score = 0) {
    song->scene(scene);
    // A score of 0 leaves the old one in place, so the map and end scenes keep what the song had.
    if (score) put32(kPlay + game().score_offset, score);
    for (int k = 0; k < n; ++k) ryx::hbwa_frame(++vblank);
  }

  // One song: in play for 40 frames, then the end scene, then the results
  // with the record the game writes for a clear, then the map.
  void play_song(u32 end_scene, u32 score, bool write = true, int stage = 0, int difficulty = 1,
                 u32 rank = 0) {
    ryx::Game const& g = game();
    frames(g.scene_map, 5);
    frames(g.scene_song, 40, score);
    frames(end_scene, 20);
    // Written after the end scene and before the first results frame, so the results frames
    // already see the new record. With write false the save stays as it was.
    if (write) record(stage, difficulty, rank, score);
    frames(g.scene_results, 31);
    frames(g.scene_map, 31);
  }
};

// Each case builds one save and compares just the names holding its part, so other events the save
// meets don't disturb it. Tiers go by the first story song not cleared at a letter: songs 0 to 3
// at x give tiers 1 and 2, while songs 1 to 18 without song 0 give none.
TEST_F(Events, TableOfSaves) {
  struct Case {
    char const* what;
    char const* code;
    Names entries;
    char const* part;  // the names compared: those holding this text
    Names want;
  };
  Names const ryx_tiers_n = numbered("ryx_tier_n_", 1, 7);
  Names tiers_and_credits_n = ryx_tiers_n;
  tiers_and_credits_n.push_back("ryx_credits_n");
  Names km1_h = numbered("km1_tier_h_", 1, 7);
  km1_h.push_back("km1_credits_h");
  // Totals add up over records: 2000000 and 1000000 in the fifth record make 3000000, which
  // reaches rank 3 as 4000000 does. S counts add up over difficulties in the same way, five at e
  // and five at n making ten. For the all-S event a single gap is enough to miss it: songs 16 to
  // 18 have no x record.
  Case const cases[] = {
      {"every song cleared at one letter", "VLVE", {"*:n:A:1000"}, "_n", tiers_and_credits_n},
      {"every song cleared at one letter", "KZMJ", {"*:h:B:1000"}, "_h", km1_h},
      {"the other letters meet none", "VLVE", {"*:n:A:1000"}, "_tier_", ryx_tiers_n},
      {"the first story song uncleared: tier entry 0", "VLVE", {"1-18:e:A:1000"}, "_tier_", {}},
      {"first uncleared story song 4: its tier entry 2",
       "KZ2J",
       {"0-3:x:A:1000"},
       "_tier_",
       {"km2_tier_x_1", "km2_tier_x_2"}},
      {"a credits clear alone", "VLVE", {"15:x:C:10"}, "_credits_", {"ryx_credits_x"}},
      {"a total between the third and the fourth threshold",
       "VLVE",
       {"0:n:A:4000000"},
       "_rank_",
       numbered("ryx_rank_", 1, 3)},
      {"the fifth record's score counts",
       "VLVE",
       {"0:n:A:2000000", "0:4:A:1000000"},
       "_rank_",
       numbered("ryx_rank_", 1, 3)},
      {"the fifth record alone clears nothing", "VLVE", {"0:4:S:10"}, "_clear_", {}},
      {"every threshold tested",
       "KZ2J",
       {"0:e:A:100000000", "1:e:A:50000000"},
       "_rank_",
       numbered("km2_rank_", 1, 12)},
      {"S counts", "VLVE", {"0-4:e:S:10", "5-9:n:S:10"}, "_s_", {"ryx_s_1", "ryx_s_5", "ryx_s_10"}},
      {"an S rank in any of the three bests",
       "KZ2J",
       {"0:e:A:900", "0:e:B:800", "0:e:S:700"},
       "_s_",
       {"km2_s_1"}},
      {"S in every difficulty of every song",
       "KZ2J",
       {"*:*:S:10"},
       "_s_",
       {"km2_s_1", "km2_s_5", "km2_s_10", "km2_s_20", "km2_s_all"}},
      {"all but the fifth records of the bonus songs",
       "VLVE",
       {"0-15:enhx:S:10", "16-18:enh:S:10"},
       "_s_all",
       {}},
      {"a bonus song with its flag", "VLVE", {"16:n:A:10", "SS14:e:A:10:0"}, "_bonus_", {"ryx_bonus_ssb02"}},
      {"a story song's flag is no bonus", "KZ2J", {"0:n:A:10"}, "_bonus_", {}},
  };
  std::vector<SaveJob> jobs;
  for (Case const& c : cases) jobs.push_back({key_of(c.code), c.entries});
  std::vector<game_files::Bytes> files = save_files(jobs);
  // The loop uses one index for files and cases, so both must have the same length.
  ASSERT_EQ(files.size(), jobs.size());
  for (size_t k = 0; k < files.size(); ++k) {
    Case const& c = cases[k];
    // Drops the previous game; otherwise game(code) would return it and the save would be read
    // with the wrong layout.
    song.reset();
    load(files[k], c.code);
    EXPECT_EQ(matching(ryx::hbwa_events(), c.part), c.want) << c.what << " (" << c.code << ")";
  }
}

// Clears come first in song order, here songs 0 to 3 and 16, then bonus, tiers, ranks and S
// counts. At n song 0 is missing, so the only tier is the one for e. The total of 9050010 passes
// four rank thresholds.
TEST_F(Events, WholeListInOrder) {
  save({"0:e:S:50000", "1-3:n:A:3000000", "16:x:B:10"});
  EXPECT_EQ(ryx::hbwa_events(), (Names{"ryx_clear_ss01", "ryx_clear_ss02", "ryx_clear_ss06", "ryx_clear_ss04",
                                       "ryx_clear_ssb02", "ryx_bonus_ssb02", "ryx_tier_e_1", "ryx_rank_1",
                                       "ryx_rank_2", "ryx_rank_3", "ryx_rank_4", "ryx_s_1"}));
}

TEST_F(Events, NoSaveInMainRamMeetsNothing) {
  ryx::Game const& g = game();
  // An address just below main RAM, as a pointer holds when no save is there.
  put32(g.save_ptr, 0x01FF0000);
  EXPECT_TRUE(ryx::hbwa_events().empty());
  // records past the end of main RAM read as never played, not from its start
  save({"*:*:S:100000"});
  put32(g.save_ptr, kWrap);
  // Puts cleared records at offset 0, just where a wrapped address would find them. A reader that
  // wraps would report the first song as cleared.
  std::memcpy(g_main, g_main + (kSave & 0x3FFFFF) + 16, 0x1000);
  EXPECT_TRUE(matching(ryx::hbwa_events(), "_clear_ss01").empty());
}

TEST_F(Events, PrintLogsSummaryAndEventsAlsoWithTheLinkOff) {
  save({"0:e:S:50000", "0:n:A:4000000"});
  g_cfg.ports["hbwa-print"] = "3";
  // Keeps the link from starting, so the log lines below must come from the print option alone.
  g_cfg.ports["custom"] = "x";
  ryx::hbwa_init();
  testing::internal::CaptureStderr();
  frames(game().scene_map, 4);
  std::string log = testing::internal::GetCapturedStderr();
  // The totals are 19 songs for each letter and 19 times 4 records for the S count. The score sum
  // is 50000 + 4000000.
  EXPECT_NE(
      log.find("ryx hbwa: e 1/19 tier 1, n 1/19 tier 1, h 0/19 tier 0, x 0/19 tier 0, S 1/76, total 4050000, "
               "overall rank 3/11\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("ryx hbwa: 7 events met: ryx_clear_ss01 ryx_tier_e_1 ryx_tier_n_1 ryx_rank_1 ryx_rank_2 "
                     "ryx_rank_3 ryx_s_1\n"),
            std::string::npos)
      << log;
  put32(game().save_ptr, 0);
  ryx::hbwa_reset_for_tests();
  // The frame counter isn't reset: the first run stopped at 4, so the five frames below are 5 to 9
  // and reach this value.
  g_cfg.ports["hbwa-print"] = "9";
  ryx::hbwa_init();
  testing::internal::CaptureStderr();
  frames(game().scene_map, 5);
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx hbwa: no progress yet\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ryx hbwa: 0 events met:\n"), std::string::npos) << log;
}

// What the save met before the link is never sent as news, but the played song's clear and S count
// are sent again when it counts. Song 0 was already cleared at e with an S, so those two are
// repeats; the tiers and the rank are new.
TEST_F(Events, CountedSongReportsNewEventsAndTheRepeatedOnes) {
  EXPECT_EQ(
      linked({"1-3:n:A:100000", "0:e:S:50000"}),
      (Names{R"({"t":"hello","sdk":1,"console":"","memory":false,"game":"velvetrush","version":"1.3.5"})",
             R"({"t":"save_loaded","frame":F})"}));
  // The total goes from 350000 to 644660 and passes the first rank threshold. With song 0 now
  // cleared at n, songs 0 to 3 are complete there, which gives tiers 1 and 2.
  play_song(game().scene_cleared, 294660);
  Names want;
  for (char const* e : {"ryx_clear_ss01", "ryx_s_1", "ryx_tier_n_1", "ryx_tier_n_2", "ryx_rank_1"})
    want.push_back(event_line(e));
  EXPECT_EQ(hub->frameless_lines(), want);
  // the same again: only the clear and the S counts come back, once
  play_song(game().scene_cleared, 294660);
  EXPECT_EQ(hub->frameless_lines(), (Names{event_line("ryx_clear_ss01"), event_line("ryx_s_1")}));
  // a lower score than the S record holds: the clear only
  play_song(game().scene_results, 1000, false);
  EXPECT_EQ(hub->frameless_lines(), Names{event_line("ryx_clear_ss01")});
}

// Both flags must silence a song completely, even for events its record newly meets, and the log
// must name the reason. The new record is then part of the starting point for the next song.
TEST_F(Events, SongThatDoesNotCountReportsNothingAndIsAbsorbed) {
  linked({"1-3:n:A:100000"});
  ryx::Game const& g = game();
  for (u32 offset : {g.autoplay_offset, g.replay_flag_offset}) {
    put32(kPlay + offset, 1);
    testing::internal::CaptureStderr();
    // The offset is added so that the two songs write different scores.
    play_song(g.scene_cleared, 294660 + offset);
    std::string log = testing::internal::GetCapturedStderr();
    put32(kPlay + offset, 0);
    EXPECT_TRUE(hub->lines().empty());
    EXPECT_EQ(log.find("ryx hbwa: event"), std::string::npos) << log;
    char const* reason = offset == g.autoplay_offset ? "the game's autoplay (its demo)" : "the game's replay";
    EXPECT_NE(log.find(std::string("ryx hbwa: this song is played with ") + reason +
                       ": what it brings fires nothing\n"),
              std::string::npos)
        << log;
  }
  // what they brought is taken in at the next song, which fails
  play_song(g.scene_failed, 50, false);
  EXPECT_TRUE(hub->lines().empty());
}

// A failed song repeats no clear, but the save is still compared with its state at the start of
// the song. The record for song 0 at n closes the gap before songs 1 to 3, so two tiers come at
// once.
TEST_F(Events, FailedSongStillReportsWhatIsNewlyMet) {
  linked({"1-3:n:A:100000"});
  frames(game().scene_song, 20, 500);
  record(0, 1, 2, 500);  // the save changes while the song runs
  frames(game().scene_failed, 31);
  EXPECT_EQ(hub->frameless_lines(),
            (Names{event_line("ryx_clear_ss01"), event_line("ryx_tier_n_1"), event_line("ryx_tier_n_2")}));
}

// The stage and difficulty can't be read, so both are logged as -1. The record is still written to
// the save, and comparing saves needs no stage, so the new tier is found.
TEST_F(Events, PlayStateOutsideMainRamLeavesOnlyTheNewlyMet) {
  linked({"0:e:S:50000"}, 0x01000000);
  testing::internal::CaptureStderr();
  play_song(game().scene_cleared, 300000, true, 0, 1, 0);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("a song starts (stage -1, difficulty -1)"), std::string::npos) << log;
  // no clear or S count repeated: the stage is unknown
  EXPECT_EQ(hub->frameless_lines(), Names{event_line("ryx_tier_n_1")});
}

TEST_F(Events, LinkStartsOnlyOutsideCustomsAndLogsItsEnd) {
  for (char const* option : {"custom", "customs-first-boot", "customs-make-start-save"}) {
    hub_twin::Hub hub;
    save({});
    g_cfg.ports.clear();
    // The value is empty: the option being present is what counts.
    g_cfg.ports[option] = "";
    ryx::hbwa_reset_for_tests();
    testing::internal::CaptureStderr();
    ryx::hbwa_init();
    frames(game().scene_map, 2);
    // Nothing may be logged either, so with these options the module stays silent, not merely
    // unlinked.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << option;
    EXPECT_FALSE(hub.accept_link(50)) << option;
  }
  g_cfg.ports.clear();
  ryx::hbwa_reset_for_tests();
  testing::internal::CaptureStderr();
  ryx::hbwa_init();
  EXPECT_NE(
      testing::internal::GetCapturedStderr().find(
          "ryx hbwa: Hubwright Achievements as velvetrush: no Hubwright here (the events are only logged)\n"),
      std::string::npos);
  hub_twin::Hub hub;
  ryx::hbwa_reset_for_tests();
  ryx::hbwa_init();
  ASSERT_TRUE(hub.accept_link());
  frames(game().scene_map, 2);
  hub.close_link();
  testing::internal::CaptureStderr();
  frames(game().scene_map, 5);
  std::string log = testing::internal::GetCapturedStderr();
  std::string closed = "ryx hbwa: the link to Hubwright is closed";
  ASSERT_NE(log.find(closed), std::string::npos) << log;
  // The second search starts one character after the first hit, so a repeat in any of the five
  // frames would be found.
  EXPECT_EQ(log.find(closed, log.find(closed) + 1), std::string::npos) << "logged once";
}

// The option picks entry 3 of a table of 32-bit values. At the intro both the stage number and
// that entry's value go into the play state; the map frames before it must leave the stage at 0.
TEST_F(Events, TestStageIsWrittenAtTheIntro) {
  ryx::Game const& g = game("KZ2J");
  save({}, "KZ2J");
  play_state(kPlay, 0, 1);
  // Entry 3 lies 12 bytes into the table. The odd value can't be mistaken for the stage number or
  // for memory left at zero.
  put32(g.stage_values + 4 * 3, 0xCAFE0003);
  g_cfg.ports["hbwa-stage"] = "3";
  ryx::hbwa_init();
  frames(g.scene_map, 2);
  EXPECT_EQ(g_main[(kPlay + g.stage_offset) & 0x3FFFFF], 0);
  frames(g.scene_intro, 1);
  EXPECT_EQ(g_main[(kPlay + g.stage_offset) & 0x3FFFFF], 3);
  EXPECT_EQ(song_fixture::get32(kPlay + g.stage_value_offset), 0xCAFE0003u);
}

}  // namespace
